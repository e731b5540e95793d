// A window's loads and their dead ends: the window has no address bar and no back button, so
// a load that fails, a page lost with its web process or an about: document in the top frame
// leads back to the page it was on or to the start page, never to the engine's error page.
// The rules (how often, how many in a row) are shell::CrashReloads and start_page_wait_us.
#include <string>

#include "backend.h"
#include "shell/log.h"
#include "shell/page_recovery.h"
#include "url/url.h"
#include "webext/hook_protocol.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";

bool is_about_uri(const char* uri) { return uri && is_about_page(uri); }

}  // namespace

void ShellWindow::show_start_page() {
    if (start_page_source_) return;  // already on its way
    const gint64 now = g_get_monotonic_time();
    const gint64 wait_us = start_page_wait_us(last_start_page_us_, now);
    if (wait_us == 0) {
        last_start_page_us_ = now;
        navigations_.load_own(start_uri_);
        webkit_web_view_load_uri(view_, start_uri_.c_str());
        return;
    }
    start_page_source_ = g_timeout_add(static_cast<guint>(wait_us / 1000 + 1), on_start_page_due, this);
}

gboolean ShellWindow::on_start_page_due(gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->start_page_source_ = 0;
    if (self->view_) self->show_start_page();
    return G_SOURCE_REMOVE;
}

void ShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    if (load == WEBKIT_LOAD_STARTED) self->last_load_failed_ = false;
    if (load == WEBKIT_LOAD_FINISHED && !self->last_load_failed_) self->crash_reloads_.on_load_succeeded();
    if (load != WEBKIT_LOAD_COMMITTED) return;
    self->continuing_.clear();
    // The view's page may be a new one, in a new web process.
    self->remember_page(self->page_id());
    self->recovering_ = false;
    const char* committed = webkit_web_view_get_uri(view);
    self->navigations_.committed(committed ? url::parse(committed) : std::nullopt);
    // A new document: the previous page's subscriptions went with it.
    self->bridge_.clear();
    const char* uri = committed;
    self->on_local_page_ = uri && g_str_has_prefix(uri, self->local_prefix().c_str());
    if (!self->on_local_page_) self->return_after_outage_.clear();  // back where the user was
    if (!self->hook_ready_) {
        // The navigation hook never reported from the web process, so this load was not
        // checked: do not show it.
        if (g_strcmp0(uri, "about:blank") != 0) {
            webkit_web_view_stop_loading(view);
            webkit_web_view_load_uri(view, "about:blank");
        }
        return;
    }
    if (is_about_uri(uri)) {
        // The page that sent the window here is gone: the start page brings the service back.
        self->show_start_page();
    } else if (self->start_page_source_) {
        // A page arrived before the start page was due: it is no longer needed.
        g_source_remove(std::exchange(self->start_page_source_, 0));
    }
}

gboolean ShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent load, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->continuing_.clear();
    // A navigation the hook refused ends as a cancelled load, or as a failure at the address it
    // was sent to instead; the page stays, with no error page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
    if (g_strcmp0(uri, kRefusedNavigationAddress) == 0) return TRUE;
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    self->last_load_failed_ = true;
    // The engine's error page would replace the service with a dead end: the window has no
    // address bar and no back button. A load that failed before its document committed leaves
    // the current page as it was. When there is no page to go back to (the load failed after
    // committing, or the page went with a crashed web process), the start page takes over,
    // which forwards to the service or keeps trying by itself. So it does when its own
    // forward failed: it has nothing left to do once it has forwarded.
    const bool page_gone = self->recovering_ || load == WEBKIT_LOAD_COMMITTED;
    self->recovering_ = false;
    log::debug(kLogDomain,
               [&] { return "the load of " + log::address(uri ? uri : "") + " failed: " + error->message; });
    if (self->start_outage(uri, error)) return TRUE;
    if (!page_gone && !self->on_local_page_) return TRUE;
    // The start page itself failing is beyond repair here; the engine says why.
    if (g_strcmp0(uri, self->start_uri_.c_str()) == 0) return FALSE;
    self->show_start_page();
    return TRUE;
}

void ShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->bridge_.clear();
    self->continuing_.clear();  // its load went with the process
    // Loaded again through the navigation hook, in a new process; the start page when there
    // is nothing to load again.
    const char* uri = webkit_web_view_get_uri(view);
    switch (self->crash_reloads_.on_process_ended(reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API, uri ? uri : "")) {
        case CrashReloads::Action::None:
            return;
        case CrashReloads::Action::StartPage:
            self->recovering_ = true;
            self->show_start_page();
            return;
        case CrashReloads::Action::Reload:
            self->recovering_ = true;
            self->navigations_.load_own(uri ? uri : "");
            webkit_web_view_load_uri(view, self->navigations_.own_load().c_str());
            return;
    }
}

}  // namespace shell::gtk
