// The engine's floor for the command round trip: a bare WebKitGTK window whose page gets a
// `window.__bare.call(name, args) -> Promise` with nothing around it but the engine's own hops.
//   bench_bare_bridge --mode relay|direct URL [CERT.pem HOST...]
// relay: the page world passes the request by a CustomEvent to a script of an isolated world,
// which posts it with the document's address to a message handler that exists in that world
// alone and passes the reply back by another CustomEvent: the hops a bridge that learns the
// caller's address out of the page's reach cannot avoid. direct: the page posts to a handler
// of its own world. The native side answers every message at once with { ok: true, value: true }
// and reads nothing of it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kWorld = "bench-bare-bridge";
constexpr const char* kHandler = "bareBridge";

// Both modes keep a pending table keyed by request id, as any promise-returning bridge must.
constexpr const char* kRelayPage = R"JS(
(() => {
  if (window.top !== window) return;
  const pending = new Map();
  let nextId = 1;
  window.addEventListener("bench-bare:reply", (e) => {
    const d = e.detail, p = pending.get(d.id);
    if (!p) return;
    pending.delete(d.id);
    if (d.ok) p.resolve(d.value); else p.reject(d.value);
  });
  window.__bare = {
    call(name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        window.dispatchEvent(new CustomEvent("bench-bare:request", { detail: { id, name, args } }));
      });
    },
  };
})();
)JS";

constexpr const char* kRelayWorld = R"JS(
(() => {
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.bareBridge;
  window.addEventListener("bench-bare:request", (e) => {
    const d = e.detail, id = d.id;
    handler.postMessage({ url: location.href, name: d.name, args: d.args }).then((r) =>
      window.dispatchEvent(new CustomEvent("bench-bare:reply", { detail: { id, ok: r.ok, value: r.value } })));
  });
})();
)JS";

constexpr const char* kDirectPage = R"JS(
(() => {
  if (window.top !== window) return;
  const handler = window.webkit.messageHandlers.bareBridge;
  window.__bare = {
    call(name, args) {
      return handler.postMessage({ name, args }).then((r) => (r.ok ? r.value : Promise.reject(r.value)));
    },
  };
})();
)JS";

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    JSCContext* context = jsc_value_get_context(message);
    JSCValue* answer = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* ok = jsc_value_new_boolean(context, TRUE);
    jsc_value_object_set_property(answer, "ok", ok);
    jsc_value_object_set_property(answer, "value", ok);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(ok);
    g_object_unref(answer);
    return TRUE;
}

void add_script(WebKitUserContentManager* content, const char* source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "--mode") != 0 ||
        (std::strcmp(argv[2], "relay") != 0 && std::strcmp(argv[2], "direct") != 0)) {
        std::fprintf(stderr, "usage: bench_bare_bridge --mode relay|direct URL [CERT.pem HOST...]\n");
        return 2;
    }
    const bool relay = std::strcmp(argv[2], "relay") == 0;
    const char* uri = argv[3];

    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc >= 6) {
        GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[4], nullptr);
        for (int i = 5; cert && i < argc; ++i)
            webkit_web_context_allow_tls_certificate_for_host(context, cert, argv[i]);
        if (cert) g_object_unref(cert);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (relay) {
        add_script(content, kRelayWorld, kWorld);
        add_script(content, kRelayPage, nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
    } else {
        add_script(content, kDirectPage, nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
    }
    const std::string signal = std::string("script-message-with-reply-received::") + kHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
