// The web context every window shares: the browser profile under the application
// identifier, the private scheme that serves the embedded page set, the demo certificate of
// demo builds, the web-process extension that carries the navigation hook, and the engine's
// sandbox around the page processes.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "backend.h"
#include "base/text.h"
#include "shell/log.h"
#include "shell/page_set.h"
#include "url/url.h"
#include "webext/hook_protocol.h"

namespace shell::gtk {
namespace {

constexpr std::string_view kSandboxLogDomain = "ormel-sandbox";

constexpr const char* kExtensionFile = "libormel-webext.so";

std::string join_path(const char* base, std::string_view name) {
    g_autofree char* p = g_build_filename(base, std::string(name).c_str(), nullptr);
    return p;
}

// A compiled-in identifier names one folder; anything that could name another is refused.
bool usable_folder_name(std::string_view name) { return base::is_safe_file_name(name); }

void fail_not_found(WebKitURISchemeRequest* request) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
}

// Serves ormel://app.invalid/<path> from the embedded page set, with no content security
// policy of our own. Any other host under the scheme is not ours to answer.
void serve_local(WebKitURISchemeRequest* request, gpointer data) {
    const auto* local = static_cast<const LocalContent*>(data);
    const PageSet* pages = local->pages;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto parsed = url::parse(uri ? uri : "");
    if (!parsed || parsed->scheme() != kLocalScheme || parsed->host() != std::string(kLocalHost)) {
        fail_not_found(request);
        return;
    }
    // The raw path, still percent-encoded: the page-set lookup decodes it itself.
    const std::string_view path = parsed->path();
    const EmbeddedFile* file = lookup(*pages, path);
    if (!file) {
        fail_not_found(request);
        return;
    }
    auto body = decompress(*file);
    if (!body) {
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", body.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    std::string name(file->key);
    std::string type(media_type(name));
    auto* text = new std::string(std::move(*body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    const gsize size = g_bytes_get_size(bytes);
    auto stream = GPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    auto response =
        GPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    if (local->content_security_policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", local->content_security_policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool runs_installed() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    g_autofree char* exe_dir = g_path_get_dirname(exe);
    return std::string_view(exe_dir) == ORMEL_INSTALL_BINDIR;
}

Result<std::string> web_extension_dir() {
    // The installed program loads the installed extension; a program run from its build
    // folder loads the one built next to it.
    const std::string dir = runs_installed() ? ORMEL_WEBEXT_INSTALL_DIR : ORMEL_WEBEXT_BUILD_DIR;
    const std::string file = join_path(dir.c_str(), kExtensionFile);
    if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR))
        return fail("the navigation hook's web-process extension is missing: " + file);
    return dir;
}

namespace {

// Spell checking in text fields, in the user's languages as the locale names them ("de_DE",
// "en"); enchant finds the dictionaries and skips a language it has none for.
void enable_spell_checking(WebKitWebContext* context) {
    std::vector<std::string> names;
    for (const char* const* l = g_get_language_names(); *l; ++l) {
        std::string_view name = *l;
        // Only plain language[_TERRITORY] names: no "C", no encodings or modifiers.
        if (name == "C" || name == "POSIX" || name.find_first_of(".@") != std::string_view::npos) continue;
        names.emplace_back(name);
    }
    std::vector<const char*> list;
    for (const auto& name : names) list.push_back(name.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // No language of the user's: the engine's default, the locale's.
    if (list.size() > 1) webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace

Result<GPtr<WebKitWebContext>> make_web_context(const ContextSetup& setup) {
    // Profile: $XDG_DATA_HOME/<identifier> and $XDG_CACHE_HOME/<identifier>. When either
    // folder cannot be made, WebKit's own default location is used and start-up goes on.
    GPtr<WebKitWebsiteDataManager> manager;
    std::string data_dir;
    if (usable_folder_name(setup.identifier)) {
        data_dir = join_path(g_get_user_data_dir(), setup.identifier);
        const std::string cache_dir = join_path(g_get_user_cache_dir(), setup.identifier);
        if (g_mkdir_with_parents(data_dir.c_str(), 0700) == 0 && g_mkdir_with_parents(cache_dir.c_str(), 0700) == 0) {
            manager = GPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
                "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
        }
    }
    auto context = GPtr<WebKitWebContext>::adopt(
        manager ? webkit_web_context_new_with_website_data_manager(manager.get()) : webkit_web_context_new());
    if (!context) return fail("the web context cannot be created");

    if (manager) {
        // Cookies on disk, so a sign-in to the service survives a restart.
        const std::string cookies = join_path(data_dir.c_str(), "cookies.sqlite");
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }

    const std::string scheme(kLocalScheme);
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_local,
                                           const_cast<LocalContent*>(setup.local), nullptr);
    // A secure context, as an https page would be; nothing else (not local, not CORS-enabled),
    // so pages of other origins gain no access to it.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context.get()),
                                                          scheme.c_str());

    // Demo and test builds only: the demo service's certificate for its hosts. A release
    // build has no certificate here and trusts the system store alone.
    if (!setup.extra_certificate_pem.empty() && setup.extra_certificate_hosts) {
        g_autoptr(GError) error = nullptr;
        auto cert = GPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(
            setup.extra_certificate_pem.data(), static_cast<gssize>(setup.extra_certificate_pem.size()), &error));
        if (!cert) return fail(std::string("the demo certificate cannot be read: ") + error->message);
        for (const auto& host : *setup.extra_certificate_hosts)
            webkit_web_context_allow_tls_certificate_for_host(context.get(), cert.get(), host.c_str());
    }

    enable_spell_checking(context.get());

    // Before any page process starts, which is the engine's rule for both calls. The engine
    // binds the profile's folders into the sandbox; without ours its defaults lie where ours
    // could not be made, and the sandbox could not start.
    if (setup.sandboxed && !manager)
        log::warning(kSandboxLogDomain,
                     "web pages run without the engine's sandbox, with this user's full rights: the profile's "
                     "folders cannot be made");
    if (setup.sandboxed && manager) {
        webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
        // A socket can be connected to through a read-only mount.
        for (const std::string* path : {&setup.extension_dir, &setup.hook_socket})
            webkit_web_context_add_path_to_sandbox(context.get(), path->c_str(), TRUE);
        // The engine brings in a display socket named relative to the runtime folder; one
        // named by its whole path it leaves out, and the page could not draw.
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        if (wayland && wayland[0] == '/' && g_file_test(wayland, G_FILE_TEST_EXISTS))
            webkit_web_context_add_path_to_sandbox(context.get(), wayland, TRUE);
    }
    webkit_web_context_set_web_extensions_directory(context.get(), setup.extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context.get(), g_variant_new(kHookSetupType, setup.hook_address.c_str(), setup.hook_token.c_str()));
    return context;
}

}  // namespace shell::gtk
