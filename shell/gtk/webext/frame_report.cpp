// Reports to the window each frame document a page requests, of any frame at any depth,
// whatever element, shadow tree or embedded document holds it: the engine's send-request
// names no frame, but every frame document passes through it before it is sent (redirects
// included), and the report goes out before the request does. The message travels on the
// engine's own channel to the UI process, behind the commit of the document that asked and
// ahead of anything that frame's scripts can ask. Nothing is kept here and no script world
// is touched: the window compares the address with its committed top document.
#include <webkit2/webkit-web-extension.h>

#include "frame_report_hook.h"
#include "hook_protocol.h"

namespace {

// What the engine fetches into a frame: <iframe>, <frame>, <embed> and <object> documents.
bool is_frame_destination(const char* dest) {
    return g_strcmp0(dest, "iframe") == 0 || g_strcmp0(dest, "frame") == 0 || g_strcmp0(dest, "embed") == 0 ||
           g_strcmp0(dest, "object") == 0;
}

// Where the engine sets no fetch metadata (the private scheme, plain http), a request cannot
// be told apart: every one but the inline kinds is reported, and the window ignores those of
// the top document's origin. data: and about: documents are written by the document that
// holds them; a script's javascript: address runs in it.
bool may_be_frame_document(const char* uri) {
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    return scheme && g_ascii_strcasecmp(scheme, "data") != 0 && g_ascii_strcasecmp(scheme, "about") != 0 &&
           g_ascii_strcasecmp(scheme, "javascript") != 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) return FALSE;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (dest ? !is_frame_destination(dest) : !may_be_frame_document(uri)) return FALSE;
    WebKitUserMessage* message = webkit_user_message_new(
        shell::gtk::kFrameDocumentMessage, g_variant_new(shell::gtk::kFrameDocumentType, uri, dest ? dest : ""));
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return FALSE;
}

}  // namespace

void report_frame_documents(WebKitWebPage* page) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}
