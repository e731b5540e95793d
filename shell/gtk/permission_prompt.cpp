#include "permission_prompt.h"

#include <memory>
#include <string>
#include <utility>

#include "backend.h"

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

// The body of a function run in the top document's own world, given `features`, the kinds'
// names separated by spaces (they are also the permissions-policy features that delegate
// them). It answers whether the page lets a frame whose document the top cannot read (of
// another origin, or sandboxed into none) have one of them: an `allow` that names it with
// anything but 'none', on a frame in the top document or in any frame of its own origin,
// however deep. A frame below such a frame needs it delegated by that frame, so it is
// covered. Open shadow trees are searched too.
// Reading a frame's document from a world builds that frame's script global in it if it has
// none yet (some 240 KiB each): in the page's own world, its frames with scripts have theirs
// already, where the bridge's world would build one for every frame of the service's origin.
// Only the page's own scripts can bend what this reads, and those are the service's.
// Nothing here runs before a page asks.
constexpr const char* kDelegatesToForeignFrame = R"JS(
const wanted = new Set(features.split(" "));
const delegates = (allow) => String(allow).split(";").some((directive) => {
  const [name, ...origins] = directive.trim().split(/\s+/);
  return wanted.has(name) && !(origins.length === 1 && origins[0] === "'none'");
});
const roots = [document];
while (roots.length) {
  const root = roots.pop();
  for (const element of root.querySelectorAll("*")) {
    if (element.shadowRoot) roots.push(element.shadowRoot);
    if (!("contentDocument" in element)) continue;
    const inner = element.contentDocument;
    if (inner) roots.push(inner);
    else if (element.localName === "iframe" && delegates(element.getAttribute("allow") || "")) return true;
  }
}
return false;
)JS";

std::string feature_names(const std::vector<SiteAccess>& kinds) {
    std::string names;
    for (SiteAccess kind : kinds) names += (names.empty() ? "" : " ") + std::string(site_access_name(kind));
    return names;
}

// The bar's close button is the toolkit's own, an icon without a name a screen reader could
// say; it is the one button of the bar with the "close" style class.
void name_close_button(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(gtk_widget_get_style_context(widget), "close")) {
        constexpr const char* kName = "Not now";
        // No tooltip: the button is visible already, and a tooltip set now would ask for the
        // pointer, which a compositor without a seat does not have.
        atk_object_set_name(gtk_widget_get_accessible(widget), kName);
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { name_close_button(child); }, nullptr);
}

void settle(WebKitPermissionRequest* request, bool allowed) {
    if (allowed)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
}

// A click, or a key that pastes: a read after any other key is refused, which spares typing
// the check.
bool may_paste(const GdkEvent* event) {
    if (event->type != GDK_KEY_PRESS) return true;
    const GdkEventKey& key = event->key;
    return (key.state & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0 ||
           ((key.state & GDK_SHIFT_MASK) != 0 && (key.keyval == GDK_KEY_Insert || key.keyval == GDK_KEY_KP_Insert));
}

}  // namespace

PermissionPrompt::PermissionPrompt(GtkBox* column, WebKitWebView* view, SiteAccessHandlers handlers, TopDocument top)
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
    // Closing refuses this once and remembers nothing: the page may ask again.
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
    name_close_button(bar_);
    gtk_widget_show_all(bar_);
    gtk_widget_hide(bar_);
    gtk_widget_set_no_show_all(bar_, TRUE);
    gtk_box_pack_start(column, bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(column, bar_, 0);

    g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view_, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_gesture), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_gesture), this);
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

struct PermissionPrompt::Check {
    PermissionPrompt* owner;  // null once the prompt gave up on it
    base::GPtr<GCancellable> cancellable;
    std::function<void(bool cleared)> then;
};

void PermissionPrompt::check_frames(const std::vector<SiteAccess>& kinds, std::function<void(bool cleared)> then) {
    auto* check = new Check{this, base::GPtr<GCancellable>::adopt(g_cancellable_new()), std::move(then)};
    checks_.insert(check);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "features", g_variant_new_string(feature_names(kinds).c_str()));
    webkit_web_view_call_async_javascript_function(view_, kDelegatesToForeignFrame, -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, check->cancellable.get(), on_frames_checked,
                                                   check);
}

void PermissionPrompt::on_frames_checked(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Check> check(static_cast<Check*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // Given up on: its request was refused then.
    if (!check->owner) return;
    check->owner->checks_.erase(check.get());
    const bool delegated = !value || !jsc_value_is_boolean(value) || jsc_value_to_boolean(value);
    if (error) shell::log::debug(kLogDomain, std::string("the page's frames could not be checked: ") + error->message);
    check->then(!delegated);
}

gboolean PermissionPrompt::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    std::vector<SiteAccess> kinds = kinds_of(request);
    if (kinds.empty()) return FALSE;
    // The engine names no requesting frame: the request is the top document's, or a frame's
    // the top document delegated the kind to. A plain frame of another origin never gets this
    // far (the engine's permissions policy stops it); a delegated one might, so a request is
    // refused while the page delegates one of its kinds to a frame of another origin.
    const std::optional<url::Url>& top = self->top_();
    if (!top) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    if (self->decide(*top, kinds) == SiteAccessAnswer::Deny) {
        shell::log::debug(kLogDomain, describe(*top, kinds) + ": refused");
        webkit_permission_request_deny(request);
        return TRUE;
    }
    auto held = base::GPtr<WebKitPermissionRequest>::ref(request);
    // A clipboard read holds the page still until it is answered: what it may have is known
    // from the check made at the gesture that let it read (on_gesture).
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        self->proceed(std::move(held), *top, std::move(kinds), self->clipboard_cleared_.value_or(false));
        return TRUE;
    }
    // Shared, since a std::function must be copyable.
    auto shared = std::make_shared<base::GPtr<WebKitPermissionRequest>>(std::move(held));
    self->check_frames(kinds, [self, shared, page = *top, kinds](bool cleared) {
        self->proceed(std::move(*shared), page, kinds, cleared);
    });
    return TRUE;
}

void PermissionPrompt::proceed(base::GPtr<WebKitPermissionRequest> request, const url::Url& page,
                               std::vector<SiteAccess> kinds, bool cleared) {
    if (!cleared) {
        shell::log::debug(kLogDomain,
                          describe(page, kinds) + ": refused, the page may have given it to a frame of another origin");
        webkit_permission_request_deny(request.get());
        return;
    }
    const SiteAccessAnswer answer = decide(page, kinds);
    shell::log::debug(kLogDomain, describe(page, kinds) + ": " +
                                      (answer == SiteAccessAnswer::Allow  ? "allowed"
                                       : answer == SiteAccessAnswer::Deny ? "refused"
                                                                          : "asking the user"));
    if (answer != SiteAccessAnswer::Ask) {
        settle(request.get(), answer == SiteAccessAnswer::Allow);
        return;
    }
    waiting_.push_back({std::move(request), page, std::move(kinds)});
    settle_waiting();
}

gboolean PermissionPrompt::on_gesture(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<PermissionPrompt*>(data);
    self->clipboard_cleared_.reset();
    if (!may_paste(event)) return FALSE;
    const std::optional<url::Url>& top = self->top_();
    if (!top || self->decide(*top, {SiteAccess::ClipboardRead}) == SiteAccessAnswer::Deny) return FALSE;
    self->check_clipboard();
    return FALSE;
}

void PermissionPrompt::check_clipboard() {
    if (clipboard_checking_) {
        clipboard_again_ = true;
        return;
    }
    clipboard_checking_ = true;
    // Sent before the engine passes the event on, so the page answers it first.
    check_frames({SiteAccess::ClipboardRead}, [this](bool cleared) {
        clipboard_checking_ = false;
        if (std::exchange(clipboard_again_, false) && cleared) {
            check_clipboard();
            return;
        }
        clipboard_cleared_ = cleared;
    });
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
    const SiteAccessAnswer answer =
        top_origin && asking && *top_origin == asking ? self->decide(*top, {*kind}) : SiteAccessAnswer::Deny;
    if (answer == SiteAccessAnswer::Deny) {
        webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
        return TRUE;
    }
    // A delegated frame's query may name the top document's origin, as its requests do: it
    // reads what a request would meet, a refusal.
    webkit_permission_state_query_ref(query);
    self->check_frames({*kind}, [self, query, page = *top, kind = *kind](bool cleared) {
        WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
        if (cleared) {
            switch (self->decide(page, {kind})) {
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
        webkit_permission_state_query_unref(query);
    });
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
    if (response == GTK_RESPONSE_CLOSE) {
        self->dismiss_first();
        return;
    }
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

void PermissionPrompt::dismiss_first() {
    Waiting asked = std::move(waiting_.front());
    waiting_.pop_front();
    shell::log::debug(kLogDomain, describe(asked.page, asked.kinds) + ": the user closed the question");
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
    // Each check's callback still comes, after its cancellation, and frees it.
    for (Check* check : std::exchange(checks_, {})) {
        check->owner = nullptr;
        g_cancellable_cancel(check->cancellable.get());
        check->then(false);
    }
    clipboard_cleared_.reset();
    clipboard_again_ = false;
    for (Waiting& w : waiting_) webkit_permission_request_deny(w.request.get());
    waiting_.clear();
    gtk_widget_hide(bar_);
}

}  // namespace shell::gtk
