#include "permission_prompt.h"

#include <string>
#include <utility>

#include "shell/log.h"
#include "shell/shell.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kLogDomain = "ormel-permissions";

// What a request asks for, in the kinds the program decides on; empty for any other request
// (notifications, screen sharing, device lists, pointer lock, ...), which the engine's own
// default handles as before.
std::vector<SiteAccess> kinds_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {SiteAccess::Geolocation};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {SiteAccess::ClipboardRead};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) return {};
        std::vector<SiteAccess> kinds;
        if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(SiteAccess::Camera);
        if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(SiteAccess::Microphone);
        return kinds;
    }
    return {};
}

std::string describe(const url::Url& page, const std::vector<SiteAccess>& kinds) {
    std::string text = site_origin(page).value_or(page.href());
    for (SiteAccess kind : kinds) text += " " + std::string(site_access_name(kind));
    return text;
}

void settle(WebKitPermissionRequest* request, bool allowed) {
    if (allowed)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
}

}  // namespace

PermissionPrompt::PermissionPrompt(GtkOverlay* overlay, WebKitWebView* view, SiteAccessHandlers handlers,
                                   TopDocument top)
    : view_(view), handlers_(std::move(handlers)), top_(std::move(top)) {
    bar_ = gtk_info_bar_new();
    g_object_ref_sink(bar_);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
    gtk_widget_set_halign(bar_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(bar_, GTK_ALIGN_START);
    question_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(question_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(question_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), question_);
    // Alt+D and Alt+A answer from the keyboard without taking it from the page.
    gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "_Deny", GTK_RESPONSE_REJECT);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "_Allow", GTK_RESPONSE_ACCEPT);
    gtk_widget_show_all(bar_);
    gtk_widget_hide(bar_);
    gtk_widget_set_no_show_all(bar_, TRUE);
    gtk_overlay_add_overlay(overlay, bar_);

    g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view_, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_gone), this);
}

PermissionPrompt::~PermissionPrompt() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(bar_, this);
    refuse_waiting();
    g_object_unref(bar_);
}

SiteAccessAnswer PermissionPrompt::decide(const url::Url& page, const std::vector<SiteAccess>& kinds) const {
    if (!handlers_.decide) return SiteAccessAnswer::Deny;
    return handlers_.decide(page, kinds);
}

gboolean PermissionPrompt::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    std::vector<SiteAccess> kinds = kinds_of(request);
    if (kinds.empty()) return FALSE;
    // The engine names no requesting frame: the request is the top document's. A frame of
    // another origin never gets this far: the engine's permissions policy stops it, or, when
    // the top document delegated the feature, the web-process extension (frame_features.cpp).
    const std::optional<url::Url>& top = self->top_();
    if (!top) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    const SiteAccessAnswer answer = self->decide(*top, kinds);
    shell::log::debug(kLogDomain, describe(*top, kinds) + ": " +
                                      (answer == SiteAccessAnswer::Allow  ? "allowed"
                                       : answer == SiteAccessAnswer::Deny ? "refused"
                                                                          : "asking the user"));
    if (answer != SiteAccessAnswer::Ask) {
        settle(request, answer == SiteAccessAnswer::Allow);
        return TRUE;
    }
    self->waiting_.push_back({base::GPtr<WebKitPermissionRequest>::ref(request), *top, std::move(kinds)});
    self->settle_waiting();
    return TRUE;
}

gboolean PermissionPrompt::on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    const auto kind = site_access_from_name(webkit_permission_state_query_get_name(query));
    if (!kind) return FALSE;
    const std::optional<url::Url>& top = self->top_();
    // A query names the origin asking: one other than the top document's never gets the kind.
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    g_autofree char* asking = origin ? webkit_security_origin_to_string(origin) : nullptr;
    const std::optional<std::string> top_origin = top ? site_origin(*top) : std::nullopt;
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
    if (top_origin && asking && *top_origin == asking) {
        switch (self->decide(*top, {*kind})) {
            case SiteAccessAnswer::Allow:
                state = WEBKIT_PERMISSION_STATE_GRANTED;
                break;
            case SiteAccessAnswer::Deny:
                state = WEBKIT_PERMISSION_STATE_DENIED;
                break;
            case SiteAccessAnswer::Ask:
                state = WEBKIT_PERMISSION_STATE_PROMPT;
                break;
        }
    }
    webkit_permission_state_query_finish(query, state);
    return TRUE;
}

void PermissionPrompt::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A question belongs to the page that asked: another page never inherits its answer.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<PermissionPrompt*>(data)->refuse_waiting();
}

void PermissionPrompt::on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<PermissionPrompt*>(data)->refuse_waiting();
}

void PermissionPrompt::on_response(GtkInfoBar*, gint response, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    if (self->waiting_.empty()) return;
    if (response != GTK_RESPONSE_ACCEPT && response != GTK_RESPONSE_REJECT) return;
    Waiting asked = std::move(self->waiting_.front());
    self->waiting_.pop_front();
    const bool allowed = response == GTK_RESPONSE_ACCEPT;
    shell::log::debug(
        kLogDomain, describe(asked.page, asked.kinds) + (allowed ? ": the user allowed it" : ": the user refused it"));
    if (self->handlers_.remember) self->handlers_.remember(asked.page, asked.kinds, allowed);
    settle(asked.request.get(), allowed);
    self->settle_waiting();
}

void PermissionPrompt::settle_waiting() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        const SiteAccessAnswer answer = decide(it->page, it->kinds);
        if (answer == SiteAccessAnswer::Ask) {
            ++it;
            continue;
        }
        settle(it->request.get(), answer == SiteAccessAnswer::Allow);
        it = waiting_.erase(it);
    }
    if (waiting_.empty()) {
        gtk_widget_hide(bar_);
        return;
    }
    const Waiting& first = waiting_.front();
    const std::string site(first.page.host_and_port());
    const std::string question = site_access_question(site, first.kinds) + ".";
    gtk_label_set_text(GTK_LABEL(question_), question.c_str());
    gtk_widget_show(bar_);
}

void PermissionPrompt::refuse_waiting() {
    for (Waiting& w : waiting_) webkit_permission_request_deny(w.request.get());
    waiting_.clear();
    gtk_widget_hide(bar_);
}

}  // namespace shell::gtk
