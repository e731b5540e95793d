#include "permission_prompt.h"

#include <glib/gi18n-lib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "backend.h"

#include "shell/log.h"
#include "shell/shell.h"
#include "webext/hook_protocol.h"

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

// The origin of an address as the engine counts it ("https://host:port"; a blob: address's
// inner origin); empty for one without (data:, about:, a sandboxed document's).
std::string origin_of(const char* address) {
    g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(address);
    g_autofree char* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
    return text && g_strcmp0(text, "null") != 0 ? text : "";
}

// The bar's close button is the toolkit's own, an icon without a name a screen reader could
// say; it is the one button of the bar with the "close" style class.
GtkWidget* close_button(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(gtk_widget_get_style_context(widget), "close"))
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer out) {
                auto* button = static_cast<GtkWidget**>(out);
                if (!*button) *button = close_button(child);
            },
            &found);
    return found;
}

void settle(WebKitPermissionRequest* request, bool allowed) {
    if (allowed)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
}

}  // namespace

PermissionPrompt::PermissionPrompt(GtkBox* column, WebKitWebView* view, SiteAccessHandlers handlers, TopDocument top)
    : view_(view), handlers_(std::move(handlers)), top_(std::move(top)), delay_([] { return g_get_monotonic_time(); }) {
    bar_ = gtk_info_bar_new();
    g_object_ref_sink(bar_);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_QUESTION);
    question_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(question_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(question_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), question_);
    // Alt+D and Alt+A answer from the keyboard without taking it from the page.
    buttons_[0] = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), _("_Deny"), GTK_RESPONSE_REJECT);
    buttons_[1] = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), _("_Allow"), GTK_RESPONSE_ACCEPT);
    // Closing refuses this once and remembers nothing: the page may ask again. The close
    // button waits before it takes a press as the answers do.
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
    buttons_[2] = close_button(bar_);
    if (buttons_[2]) {
        // No tooltip: the button is visible already, and a tooltip set now would ask for the
        // pointer, which a compositor without a seat does not have.
        // TRANSLATORS: the accessible name of the permission bar's close button, which
        // refuses the question this once.
        atk_object_set_name(gtk_widget_get_accessible(buttons_[2]), _("Not now"));
    }
    for (GtkWidget* button : buttons_)
        if (button) g_signal_connect(button, "button-press-event", G_CALLBACK(on_button_press), this);
    gtk_widget_show_all(bar_);
    gtk_widget_hide(bar_);
    gtk_widget_set_no_show_all(bar_, TRUE);
    gtk_box_pack_start(column, bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(column, bar_, 0);

    g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
    g_signal_connect(bar_, "map", G_CALLBACK(on_bar_mapped), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view_, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_gone), this);
    g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(on_history_changed), this);
}

PermissionPrompt::~PermissionPrompt() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(bar_, this);
    for (GtkWidget* button : buttons_)
        if (button) g_signal_handlers_disconnect_by_data(button, this);
    refuse_waiting();
    g_object_unref(bar_);
}

SiteAccessAnswer PermissionPrompt::decide(const url::Url& page, const std::vector<SiteAccess>& kinds) const {
    if (foreign_frame_ || !handlers_.decide) return SiteAccessAnswer::Deny;
    return handlers_.decide(page, kinds);
}

gboolean PermissionPrompt::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    if (g_strcmp0(webkit_user_message_get_name(message), kFrameDocumentMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kFrameDocumentType))) return TRUE;
    const char* address = nullptr;
    const char* dest = nullptr;
    g_variant_get(params, "(&s&s)", &address, &dest);
    if (self->foreign_frame_) return TRUE;
    // The frame's document is the top document's own only when both have the same origin; a
    // frame without one (a sandboxed or opaque document) counts as another's.
    const std::optional<url::Url>& top = self->top_();
    const std::string top_origin = top ? origin_of(std::string(top->href()).c_str()) : "";
    const std::string frame_origin = origin_of(address);
    if (!top_origin.empty() && frame_origin == top_origin) return TRUE;
    self->foreign_frame_ = true;
    // One format string: the package check reads the words of the binary's strings, and the
    // pieces of a text built up in code read as misspelt ones.
    g_autofree char* line = g_strdup_printf(
        "%s: a frame document of %s (%s): the location, camera, microphone and clipboard are refused until the top "
        "document changes",
        top ? describe(*top, {}).c_str() : "a page", frame_origin.empty() ? "no origin" : frame_origin.c_str(),
        *dest ? dest : "no fetch destination");
    shell::log::debug(kLogDomain, line);
    return TRUE;
}

gboolean PermissionPrompt::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    std::vector<SiteAccess> kinds = kinds_of(request);
    if (kinds.empty()) return FALSE;
    // The engine names no requesting frame: the request is the top document's, a same-origin
    // frame's, or one of a frame of another origin the top document delegated the kind to.
    // The engine's permissions policy stops any other; which frames were delegated what is
    // in the page's DOM, which a page can hide, so every request is refused while the top
    // document has a frame of another origin at all.
    const std::optional<url::Url>& top = self->top_();
    if (!top) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    const SiteAccessAnswer answer = self->decide(*top, kinds);
    shell::log::debug(kLogDomain, describe(*top, kinds) + ": " +
                                      (self->foreign_frame_ ? "refused, a frame of another origin may ask"
                                       : answer == SiteAccessAnswer::Allow ? "allowed"
                                       : answer == SiteAccessAnswer::Deny  ? "refused"
                                                                           : "asking the user"));
    if (answer != SiteAccessAnswer::Ask) {
        settle(request, answer == SiteAccessAnswer::Allow);
        return TRUE;
    }
    self->waiting_.push_back(
        {base::GPtr<WebKitPermissionRequest>::ref(request), *top, std::move(kinds), ++self->last_id_});
    self->settle_waiting();
    return TRUE;
}

gboolean PermissionPrompt::on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    const auto kind = site_access_from_name(webkit_permission_state_query_get_name(query));
    if (!kind) return FALSE;
    const std::optional<url::Url>& top = self->top_();
    // A query names the origin asking: one other than the top document's never gets the kind.
    // A delegated frame's query may name the top document's origin, as its requests do: it
    // reads what a request would meet.
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    g_autofree char* asking = origin ? webkit_security_origin_to_string(origin) : nullptr;
    const std::optional<std::string> top_origin = top ? site_origin(*top) : std::nullopt;
    const SiteAccessAnswer answer =
        top_origin && asking && *top_origin == asking ? self->decide(*top, {*kind}) : SiteAccessAnswer::Deny;
    webkit_permission_state_query_finish(query, answer == SiteAccessAnswer::Allow  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                : answer == SiteAccessAnswer::Deny ? WEBKIT_PERMISSION_STATE_DENIED
                                                                                   : WEBKIT_PERMISSION_STATE_PROMPT);
    return TRUE;
}

void PermissionPrompt::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<PermissionPrompt*>(data);
    // A question belongs to the page that asked: another page never inherits its answer.
    self->refuse_waiting();
    // The extension's reports come on the engine's channel behind this commit, so the ones
    // already in were of the document now gone. A document the engine kept for a move in
    // its history comes back with its frames loaded, reporting nothing.
    self->foreign_frame_ = std::exchange(self->history_moved_, false);
    if (self->foreign_frame_)
        shell::log::debug(
            kLogDomain,
            "a document from the history: the location, camera, microphone and clipboard are refused until the top "
            "document changes");
}

void PermissionPrompt::on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem* added, gpointer,
                                          gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    // A new entry is a new load; any other change may be a move to a kept document, reported
    // before its commit.
    self->history_moved_ = added == nullptr;
}

void PermissionPrompt::on_page_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<PermissionPrompt*>(data)->refuse_waiting();
}

void PermissionPrompt::on_response(GtkInfoBar*, gint response, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    if (self->waiting_.empty()) return;
    if (response != GTK_RESPONSE_ACCEPT && response != GTK_RESPONSE_REJECT && response != GTK_RESPONSE_CLOSE) return;
    // A key (Alt+A, Alt+D, Escape, Enter on a button) counts from its press, which is now; a
    // click's press was let through by on_button_press only once the delay was over.
    if (!self->delay_.takes_press()) return;
    if (response == GTK_RESPONSE_CLOSE) {
        self->dismiss_first();
        return;
    }
    Waiting asked = std::move(self->waiting_.front());
    self->waiting_.pop_front();
    const bool allowed = response == GTK_RESPONSE_ACCEPT;
    shell::log::debug(kLogDomain, [&] {
        return describe(asked.page, asked.kinds) + (allowed ? ": the user allowed it" : ": the user refused it");
    });
    if (self->handlers_.remember) self->handlers_.remember(asked.page, asked.kinds, allowed);
    settle(asked.request.get(), allowed);
    self->settle_waiting();
}

gboolean PermissionPrompt::on_button_press(GtkWidget*, GdkEventButton*, gpointer data) {
    // A press before the question settled is swallowed: the button never arms, so its
    // release is no click.
    return static_cast<PermissionPrompt*>(data)->delay_.takes_press() ? FALSE : TRUE;
}

void PermissionPrompt::on_bar_mapped(GtkWidget*, gpointer data) {
    // On screen only now: a window shown from the tray, or restored, shows the bar anew.
    static_cast<PermissionPrompt*>(data)->start_answer_delay();
}

void PermissionPrompt::start_answer_delay() {
    delay_.shown();
    for (GtkWidget* button : buttons_)
        if (button) gtk_widget_set_sensitive(button, FALSE);
    if (answers_due_) g_source_remove(answers_due_);
    answers_due_ = g_timeout_add(static_cast<guint>(AnswerDelay::kSettleUs / 1000) + 1, on_answers_due, this);
}

gboolean PermissionPrompt::on_answers_due(gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    const std::optional<std::int64_t> wait = self->delay_.wait_us();
    if (wait && *wait > 0) {
        self->answers_due_ = g_timeout_add(static_cast<guint>(*wait / 1000) + 1, on_answers_due, self);
        return G_SOURCE_REMOVE;
    }
    self->answers_due_ = 0;
    for (GtkWidget* button : self->buttons_)
        if (button) gtk_widget_set_sensitive(button, TRUE);
    shell::log::debug(kLogDomain, "the prompt takes answers");
    return G_SOURCE_REMOVE;
}

void PermissionPrompt::stop_answer_delay() {
    delay_.hidden();
    if (answers_due_) g_source_remove(std::exchange(answers_due_, 0));
}

void PermissionPrompt::place_bar() {
    // The bar is a row of the window's column, above the page or just below it; either way
    // the page makes room for it rather than lying under it.
    GtkWidget* column = gtk_widget_get_parent(bar_);
    GtkWidget* page = gtk_widget_get_parent(GTK_WIDGET(view_));
    if (!column || !GTK_IS_BOX(column) || !page) return;
    GtkWidget* toplevel = gtk_widget_get_toplevel(column);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    GdkSeat* seat = window ? gdk_display_get_default_seat(gdk_window_get_display(window)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    bool over_top = false;
    if (pointer) {
        int x = 0;
        int y = 0;
        gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
        int cx = 0;
        int cy = 0;
        const int width = gtk_widget_get_allocated_width(column);
        int height = 0;
        gtk_widget_get_preferred_height_for_width(bar_, width, nullptr, &height);
        over_top = gtk_widget_translate_coordinates(toplevel, column, x, y, &cx, &cy) && cx >= 0 && cx < width &&
                   cy >= 0 && cy < height;
    }
    // Below the page is right after it among the column's other rows (the downloads bar
    // stays last).
    int position = 0;
    if (over_top) {
        GList* rows = gtk_container_get_children(GTK_CONTAINER(column));
        int index = 0;
        for (GList* row = rows; row; row = row->next) {
            if (row->data == bar_) continue;
            ++index;
            if (row->data == page) position = index;
        }
        g_list_free(rows);
    }
    gtk_box_reorder_child(GTK_BOX(column), bar_, position);
    shell::log::debug(kLogDomain, over_top ? "the bar comes below the page" : "the bar comes above the page");
}

void PermissionPrompt::dismiss_first() {
    Waiting asked = std::move(waiting_.front());
    waiting_.pop_front();
    shell::log::debug(kLogDomain, [&] { return describe(asked.page, asked.kinds) + ": the user closed the question"; });
    webkit_permission_request_deny(asked.request.get());
    settle_waiting();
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
        shown_ = 0;
        gtk_widget_hide(bar_);
        stop_answer_delay();
        return;
    }
    const Waiting& first = waiting_.front();
    const std::string site(first.page.host_and_port());
    const std::string question = site_access_question(site, first.kinds) + ".";
    gtk_label_set_text(GTK_LABEL(question_), question.c_str());
    const bool another = std::exchange(shown_, first.id) != first.id;
    if (!gtk_widget_get_visible(bar_)) {
        // Shown first, since a hidden widget asks for no height; nothing is drawn before it
        // has its place. on_bar_mapped starts the delay once it is on screen.
        gtk_widget_show(bar_);
        place_bar();
    } else if (another && gtk_widget_get_mapped(bar_)) {
        // Another question in the same place: a press meant for the last one must not
        // answer it.
        start_answer_delay();
    }
}

void PermissionPrompt::refuse_waiting() {
    for (Waiting& w : waiting_) webkit_permission_request_deny(w.request.get());
    waiting_.clear();
    shown_ = 0;
    gtk_widget_hide(bar_);
    stop_answer_delay();
}

}  // namespace shell::gtk
