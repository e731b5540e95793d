// Asks the user, in a bar that makes room for itself beside the page, whether the page may have their location, camera,
// microphone or clipboard, as the window's site-access handlers decide; and answers the
// engine's permission queries for those kinds the same way. The engine names no frame in
// them, so while the top document holds, or may hold, a frame document of another origin,
// every request and query for them is refused.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "base/linux/gobject_ptr.h"
#include "shell/answer_delay.h"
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
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem* added, gpointer removed,
                                   gpointer self);
    static void on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_response(GtkInfoBar*, gint response, gpointer self);
    static void on_bar_mapped(GtkWidget*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_answers_due(gpointer self);

    // The handlers' answer, or a refusal while a frame of another origin may ask in the
    // top document's name.
    [[nodiscard]] SiteAccessAnswer decide(const url::Url& page, const std::vector<SiteAccess>& kinds) const;

    struct Waiting {
        base::GPtr<WebKitPermissionRequest> request;
        url::Url page;
        std::vector<SiteAccess> kinds;
        std::uint64_t id;
    };
    // Applies the handlers' answer to every waiting request they now settle, then shows the
    // question of the first one left, or hides the bar.
    void settle_waiting();
    // The user closed the bar: the first question is refused this once, nothing remembered.
    void dismiss_first();
    // Refuses the requests waiting for the user.
    void refuse_waiting();
    // A question came on screen: its buttons wait a moment before they take a press.
    void start_answer_delay();
    void stop_answer_delay();
    // Puts the bar where the pointer is not: above the page, or below it if the pointer is
    // over the top.
    void place_bar();

    WebKitWebView* view_;
    SiteAccessHandlers handlers_;
    TopDocument top_;
    GtkWidget* bar_;
    GtkWidget* question_;
    GtkWidget* buttons_[3] = {};  // Deny, Allow and the close button
    std::deque<Waiting> waiting_;
    std::uint64_t last_id_ = 0;
    std::uint64_t shown_ = 0;  // the id of the request whose question shows, 0 for none
    AnswerDelay delay_;
    guint answers_due_ = 0;
    // The committed top document loaded, or may have loaded, a frame document of another
    // origin: reported by the web-process extension before each frame document is requested.
    bool foreign_frame_ = false;
    // The back-forward list moved: the document coming may be one kept with its frames, which
    // request nothing again.
    bool history_moved_ = false;
};

}  // namespace shell::gtk
