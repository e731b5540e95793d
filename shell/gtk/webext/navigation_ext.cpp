// The web-process end of the navigation hook, loaded into every web process of the shell's
// web context. It asks the UI process about each request of a page's main-frame document
// (the first load, every later navigation of the page, and each server redirect of one)
// before the request is sent, and cancels the ones the window's navigation handler refuses
// while the current page stays. Requests of frames and subresources are left alone, and so
// is every frame's script world: nothing here runs per frame. (Frame documents are only
// reported, by frame_report.cpp: a window-object-cleared handler here would make the engine
// build a script global for every frame.)
//
// Telling the main frame's document request apart: where the engine adds fetch metadata, its
// Sec-Fetch-Dest says so. Elsewhere (the private scheme, plain http): a page's "uri" changes
// when its main frame starts a provisional load, and that load's request is the very next one
// the page sends; a redirect of it arrives with the previous main-frame response attached.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "frame_report_hook.h"
#include "hook_protocol.h"

namespace {

// The UI process answers from its event loop in microseconds. A bound hit means that loop is
// stuck or gone: the navigation is then refused (a main-frame load the UI never judged must
// not go on), and the page stays on what it shows.
constexpr int kDecideTimeoutMs = 1000;

using namespace shell::gtk;

struct Hook {
    GDBusConnection* connection = nullptr;  // null: every main-frame navigation is refused
    std::string token;
};
Hook g_hook;

struct PageState {
    std::string pending;        // address of the provisional main-frame load not yet requested
    std::string main_request;   // the last main-frame document request let through
    std::string redirected_to;  // its redirect target, whose "uri" notification is not a new load
};

std::string header(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

// What the engine says of the initiator travels with the address: the UI process compares it
// with the document the navigation would replace.
bool ask(WebKitWebPage* page, const char* uri, SoupMessageHeaders* headers, bool redirect) {
    if (!g_hook.connection) return false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        g_hook.connection, nullptr, kHookObjectPath, kHookInterface, kHookDecide,
        g_variant_new(kHookDecideType, g_hook.token.c_str(), webkit_web_page_get_id(page), uri,
                      header(headers, "Referer").c_str(), header(headers, "Sec-Fetch-Site").c_str(), redirect),
        G_VARIANT_TYPE(kHookDecideReplyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, kDecideTimeoutMs, nullptr, &error);
    if (!reply) return false;
    gboolean allow = FALSE;
    g_variant_get(reply, kHookDecideReplyType, &allow);
    return allow;
}

// The address without user info and fragment, which the page's "uri" may show but a request
// does not carry as such.
std::string request_form(const std::string& address) {
    g_autoptr(GUri) parsed = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return address.substr(0, address.find('#'));
    g_autofree char* text =
        g_uri_join(G_URI_FLAGS_ENCODED, g_uri_get_scheme(parsed), nullptr, g_uri_get_host(parsed),
                   g_uri_get_port(parsed), g_uri_get_path(parsed), g_uri_get_query(parsed), nullptr);
    return text ? text : address;
}

bool same_document_address(const std::string& pending, const std::string& request) {
    return pending == request || request_form(pending) == request_form(request);
}

void on_uri(WebKitWebPage* page, GParamSpec*, gpointer data) {
    auto* state = static_cast<PageState*>(data);
    const char* uri = webkit_web_page_get_uri(page);
    std::string now = uri ? uri : "";
    if (!state->redirected_to.empty() && now == state->redirected_to) {
        state->redirected_to.clear();
        return;
    }
    state->pending = std::move(now);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data) {
    auto* state = static_cast<PageState*>(data);
    const char* raw = webkit_uri_request_get_uri(request);
    const std::string uri = raw ? raw : "";
    bool main_frame = false;
    // Where the engine sets fetch metadata (https, loopback), it says what the request is for:
    // "document" is a top-level navigation, anything else ("iframe", "empty", ...) is not.
    // Pages cannot set Sec- headers themselves.
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (dest) {
        main_frame = g_strcmp0(dest, "document") == 0;
        if (!redirected)
            state->pending.clear();
        else if (main_frame)
            state->redirected_to = uri;
    } else if (redirected) {
        const char* from = webkit_uri_response_get_uri(redirected);
        main_frame = from && !state->main_request.empty() && state->main_request == from;
        if (main_frame) state->redirected_to = uri;
    } else if (!state->pending.empty()) {
        // The provisional load's request is the next one with its address (user info and
        // fragment aside). A same-document address change is followed by no request of its
        // own, so a later request for another address (an image, a fetch) is not the page's.
        main_frame = same_document_address(state->pending, uri);
        if (main_frame) state->pending.clear();
    }
    if (!main_frame) return FALSE;
    if (ask(page, uri.c_str(), headers, redirected != nullptr)) {
        state->main_request = uri;
        return FALSE;
    }
    state->main_request.clear();
    state->redirected_to.clear();
    // A redirect cancelled here fails the provisional load and the committed page stays. A
    // request that starts a load cannot be cancelled so: the engine would commit an empty
    // document in the page's place. It goes to an address nothing serves instead, which
    // fails the same way. Either ends this navigation alone.
    if (redirected) return TRUE;
    webkit_uri_request_set_uri(request, kRefusedNavigationAddress);
    return FALSE;
}

void on_document_loaded(WebKitWebPage*, gpointer data) {
    // The document is in; later requests of its address are the page's own.
    static_cast<PageState*>(data)->main_request.clear();
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto* state = new PageState;
    g_object_set_data_full(G_OBJECT(page), "ormel-navigation-state", state,
                           [](gpointer p) { delete static_cast<PageState*>(p); });
    if (const char* uri = webkit_web_page_get_uri(page)) state->pending = uri;
    g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri), state);
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), state);
    g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), state);
    report_frame_documents(page);
    if (g_hook.connection) {
        // Synchronous, so the UI process knows the hook runs before this page loads anything.
        GVariant* reply = g_dbus_connection_call_sync(
            g_hook.connection, nullptr, kHookObjectPath, kHookInterface, kHookHello,
            g_variant_new(kHookHelloType, g_hook.token.c_str(), webkit_web_page_get_id(page)), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kDecideTimeoutMs, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(kHookSetupType))) {
        const char* address = nullptr;
        const char* token = nullptr;
        g_variant_get(data, "(&s&s)", &address, &token);
        g_hook.token = token;
        g_hook.connection = g_dbus_connection_new_for_address_sync(
            address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, nullptr);
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
