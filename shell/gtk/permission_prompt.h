// Asks the user, in a bar over the top of the page, whether the page may have their
// location, camera, microphone or clipboard, as the window's site-access handlers decide; and
// answers the engine's permission queries for those kinds the same way. The engine names no
// frame in them, so while the page delegates a kind to a frame of another origin, every
// request and query for it is refused.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/linux/gobject_ptr.h"
#include "shell/site_access.h"
#include "url/url.h"

namespace shell::gtk {

class PermissionPrompt {
public:
    // `top` gives the window's committed top document, none before the first.
    using TopDocument = std::function<const std::optional<url::Url>&()>;
    // The bar goes at the top of `column`, above the page, which it pushes down while it asks.
    PermissionPrompt(GtkBox* column, WebKitWebView* view, SiteAccessHandlers handlers, TopDocument top);
    // Refuses the requests still waiting for an answer.
    ~PermissionPrompt();
    PermissionPrompt(const PermissionPrompt&) = delete;
    PermissionPrompt& operator=(const PermissionPrompt&) = delete;

private:
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
    static gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_response(GtkInfoBar*, gint response, gpointer self);
    // A click or key on the view, which may let the page read the clipboard.
    static gboolean on_gesture(GtkWidget*, GdkEvent*, gpointer self);

    // Whether the page lets a frame of another origin have one of `kinds`, asked of its top
    // frame. `then(true)` runs once the page delegates none of them, while this prompt
    // lives; `then(false)` otherwise: when it does, when the page could not be asked, or when
    // the page is replaced or this prompt ends first.
    void check_frames(const std::vector<SiteAccess>& kinds, std::function<void(bool cleared)> then);
    static void on_frames_checked(GObject* view, GAsyncResult* result, gpointer check);
    struct Check;
    // Checks the page for a clipboard read the coming gesture may let; the last check's
    // answer is `clipboard_cleared_`, none while one runs.
    void check_clipboard();
    // Settles `request` as the handlers decide, or asks the user; refuses it unless `cleared`.
    void proceed(base::GPtr<WebKitPermissionRequest> request, const url::Url& page, std::vector<SiteAccess> kinds,
                 bool cleared);

    struct Waiting {
        base::GPtr<WebKitPermissionRequest> request;
        url::Url page;
        std::vector<SiteAccess> kinds;
    };
    [[nodiscard]] SiteAccessAnswer decide(const url::Url& page, const std::vector<SiteAccess>& kinds) const;
    // Applies the handlers' answer to every waiting request they now settle, then shows the
    // question of the first one left, or hides the bar.
    void settle_waiting();
    // The user closed the bar: the first question is refused this once, nothing remembered.
    void dismiss_first();
    // Refuses the requests waiting for the user or for a check of the page's frames.
    void refuse_waiting();

    WebKitWebView* view_;
    SiteAccessHandlers handlers_;
    TopDocument top_;
    GtkWidget* bar_;
    GtkWidget* question_;
    std::deque<Waiting> waiting_;
    std::unordered_set<Check*> checks_;
    std::optional<bool> clipboard_cleared_;
    bool clipboard_checking_ = false;
    bool clipboard_again_ = false;
};

}  // namespace shell::gtk
