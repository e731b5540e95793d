// The engine's floor for the start-up benchmark: a bare WebKitGTK window that serves one
// file under a private scheme and loads it, with nothing else around it.
//   bench_bare_webkit [--uri URL] [--no-acceleration] [--handler-world NAME] PAGE.html [CERT.pem HOST...]
// --uri loads URL instead of the served page; --no-acceleration sets the engine's hardware
// acceleration policy to "never", one of the ways to keep it off the GL renderer;
// --handler-world sets up an isolated world of that name as a native bridge would (a script
// message handler and a top-frame user script in it), to measure what it costs per frame.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_page;

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(g_page.c_str()), g_page.size(), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_page.size()), "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    const char* uri = "ormel://app.invalid/index.html";
    bool no_acceleration = false;
    const char* handler_world = nullptr;

    while (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
        if (std::strcmp(argv[1], "--uri") == 0 && argc >= 3) {
            uri = argv[2];
            argv += 2;
            argc -= 2;
        } else if (std::strcmp(argv[1], "--handler-world") == 0 && argc >= 3) {
            handler_world = argv[2];
            argv += 2;
            argc -= 2;
        } else if (std::strcmp(argv[1], "--no-acceleration") == 0) {
            no_acceleration = true;
            ++argv;
            --argc;
        } else {
            break;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_bare_webkit [--uri URL] [--no-acceleration] [--handler-world NAME] PAGE.html "
                     "[CERT.pem HOST...]\n");
        return 2;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[1], &contents, &length, nullptr)) return 1;
    g_page.assign(contents, length);
    g_free(contents);

    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "ormel", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "ormel");
    if (argc >= 4) {
        GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], nullptr);
        for (int i = 3; cert && i < argc; ++i)
            webkit_web_context_allow_tls_certificate_for_host(context, cert, argv[i]);
        if (cert) g_object_unref(cert);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (handler_world) {
        webkit_user_content_manager_register_script_message_handler_in_world(content, "bench", handler_world);
        WebKitUserScript* script = webkit_user_script_new_for_world(
            "window.__bench = 1;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            handler_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (no_acceleration)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
