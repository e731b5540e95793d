// Asks the user, in a bar over the top of the page, whether the page may have their
// location, camera, microphone or clipboard, as the window's site-access handlers decide; and
// answers the engine's permission queries for those kinds the same way.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "base/linux/gobject_ptr.h"
#include "shell/site_access.h"
#include "url/url.h"

namespace shell::gtk {

class PermissionPrompt {
public:
    // `top` gives the window's committed top document, none before the first.
    using TopDocument = std::function<const std::optional<url::Url>&()>;
    PermissionPrompt(GtkOverlay* overlay, WebKitWebView* view, SiteAccessHandlers handlers, TopDocument top);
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

    struct Waiting {
        base::GPtr<WebKitPermissionRequest> request;
        url::Url page;
        std::vector<SiteAccess> kinds;
    };
    [[nodiscard]] SiteAccessAnswer decide(const url::Url& page, const std::vector<SiteAccess>& kinds) const;
    // Applies the handlers' answer to every waiting request they now settle, then shows the
    // question of the first one left, or hides the bar.
    void settle_waiting();
    void refuse_waiting();

    WebKitWebView* view_;
    SiteAccessHandlers handlers_;
    TopDocument top_;
    GtkWidget* bar_;
    GtkWidget* question_;
    std::deque<Waiting> waiting_;
};

}  // namespace shell::gtk
