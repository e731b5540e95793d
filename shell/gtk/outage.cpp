// An outage in the middle of a session: a page of the site the window is on fails to load for
// a network reason. The start page takes over, which shows its offline notice and keeps
// trying by itself; when it forwards, the window goes back to the address that failed instead
// of the home page, so the user lands where they were.
#include "backend.h"
#include "shell/log.h"
#include "url/url.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-window";

// Failures of the network itself; not a refusal, a cancellation or an HTTP answer (those
// show a page of their own).
bool is_network_failure(const GError* error) {
    if (!error) return false;
    if (error->domain == WEBKIT_NETWORK_ERROR)
        return error->code == WEBKIT_NETWORK_ERROR_FAILED || error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
    return error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR;
}

}  // namespace

bool ShellWindow::start_outage(const char* uri, const GError* error) {
    if (!uri || !navigations_.top() || !is_network_failure(error)) return false;
    auto failed = url::parse(uri);
    // Only a page of the site the user is on: its own outage, not a page of another site.
    if (!failed || (failed->scheme() != "https" && failed->scheme() != "http") ||
        !same_url_origin(*failed, *navigations_.top()))
        return false;
    log::debug(kLogDomain,
               [&] { return "the service is out of reach; the start page waits for it to load " + log::address(uri); });
    return_after_outage_ = uri;
    show_start_page();
    return true;
}

bool ShellWindow::reroute_after_outage(std::string_view target) {
    if (return_after_outage_.empty() || !on_local_page_) return false;
    // The start page forwards once the service answers: to the page that failed instead.
    if (target == return_after_outage_ || target == navigations_.own_load()) return false;
    if (outage_source_ == 0) outage_source_ = g_idle_add(on_outage_over, this);
    return true;
}

gboolean ShellWindow::on_outage_over(gpointer data) {
    auto* self = static_cast<ShellWindow*>(data);
    self->outage_source_ = 0;
    if (!self->view_ || self->return_after_outage_.empty()) return G_SOURCE_REMOVE;
    const std::string target = std::exchange(self->return_after_outage_, {});
    self->navigations_.load_own(target);
    webkit_web_view_load_uri(self->view_, target.c_str());
    return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
