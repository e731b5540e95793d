// The UI-process end of the navigation hook. The web-process extension (webext/) sees each
// request of a window's main frame before it is sent and asks here, synchronously, over a
// private peer-to-peer D-Bus connection, whether the navigation may go on. Only a process of
// this user that presents the per-run token is answered.
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "backend.h"
#include "base/linux/dbus_interface.h"
#include "webext/hook_protocol.h"

namespace shell::gtk {
namespace {

// Compared with >= in start(), so the longest path used as it stands is 99 characters.
constexpr std::size_t kMaxSocketPath = 100;  // sun_path holds 108 bytes with its NUL

// Parsed on the first call and kept for the rest of the process, so each connection registers with
// the same description.
GDBusInterfaceInfo* hook_info() {
    static GDBusInterfaceInfo* info = base::parse_interface(kHookInterfaceXml);
    return info;
}

// Goes through every byte instead of stopping at the first difference, so the time taken does not
// tell how much of a guess was right. Differences gather in diff: 'a' against 'c' is 0x61 ^ 0x63 =
// 0x02, and no later equal byte can clear it. Only a length mismatch returns early.
bool tokens_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Gives 64 lowercase hex digits for 32 random bytes, high half first: 0xa7 becomes "a7". getrandom
// may return fewer bytes than asked, hence the loop. An empty string means failure, and start()
// must not go on with it.
std::string random_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

}  // namespace

// Each early return destroys the half-built hook, so the destructor has to cope with any stage
// reached here. The signal handlers get the raw pointer, which stays valid when the unique_ptr
// moves to the caller.
Result<std::unique_ptr<NavigationHookServer>> NavigationHookServer::start(ShellApp& app) {
    std::unique_ptr<NavigationHookServer> hook(new NavigationHookServer(app));
    hook->token_ = random_token();
    if (hook->token_.empty()) return fail("no random bytes for the navigation hook's token");

    // A socket file in the user's runtime folder (mode 0700), not an abstract socket, which
    // any local user could reach.
    const char* runtime = g_get_user_runtime_dir();
    g_autofree char* name =
        g_strdup_printf("ormel-navigation-%d-%08x.sock", static_cast<int>(getpid()), g_random_int());
    g_autofree char* path = g_build_filename(runtime, name, nullptr);
    // A socket path has room for about 100 bytes; a deep runtime folder gets a private
    // folder of our own in /tmp instead.
    if (std::strlen(path) >= kMaxSocketPath) {
        char folder[] = "/tmp/ormel-XXXXXX";
        if (!g_mkdtemp_full(folder, 0700)) return fail("the navigation hook has no folder for its socket");
        // Recorded at once, so that a later failure still removes the folder.
        hook->socket_dir_ = folder;
        g_free(path);
        path = g_build_filename(folder, "navigation.sock", nullptr);
    }
    hook->socket_path_ = path;
    // Binding to a path that already exists fails, so a leftover file goes first; usually there is
    // none and the result does not matter.
    unlink(path);
    // Characters with a meaning in a D-Bus address are percent-escaped here; socket_path_ keeps
    // the plain path, which unlink needs.
    g_autofree char* escaped = g_dbus_address_escape_value(path);
    hook->address_ = std::string("unix:path=") + escaped;

    hook->observer_ = GPtr<GDBusAuthObserver>::adopt(g_dbus_auth_observer_new());
    g_signal_connect(hook->observer_.get(), "allow-mechanism", G_CALLBACK(on_allow_mechanism), hook.get());
    g_signal_connect(hook->observer_.get(), "authorize-authenticated-peer", G_CALLBACK(on_authorize), hook.get());

    g_autofree char* guid = g_dbus_generate_guid();
    g_autoptr(GError) error = nullptr;
    GDBusServer* server = g_dbus_server_new_sync(hook->address_.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid,
                                                 hook->observer_.get(), nullptr, &error);
    if (!server) return fail(std::string("the navigation hook cannot listen: ") + error->message);
    hook->server_ = GPtr<GDBusServer>::adopt(server);
    // Connected before the server starts, so no connection arrives without a handler.
    g_signal_connect(server, "new-connection", G_CALLBACK(on_new_connection), hook.get());
    g_dbus_server_start(server);
    return hook;
}

// Handlers are disconnected before each close, since "closed" would otherwise reach on_closed with
// a hook that is gone. The socket file goes before its folder because rmdir removes only an empty
// one.
NavigationHookServer::~NavigationHookServer() {
    for (auto& [connection, id] : connections_) {
        g_dbus_connection_unregister_object(connection.get(), id);
        g_signal_handlers_disconnect_by_data(connection.get(), this);
        g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
    }
    connections_.clear();
    if (server_) {
        g_signal_handlers_disconnect_by_data(server_.get(), this);
        g_dbus_server_stop(server_.get());
    }
    if (observer_) g_signal_handlers_disconnect_by_data(observer_.get(), this);
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
    if (!socket_dir_.empty()) rmdir(socket_dir_.c_str());
}

// EXTERNAL takes the peer's identity from the socket's credentials, which on_authorize then
// compares; other mechanisms are turned down.
gboolean NavigationHookServer::on_allow_mechanism(GDBusAuthObserver*, const gchar* mechanism, gpointer) {
    return g_strcmp0(mechanism, "EXTERNAL") == 0;
}

gboolean NavigationHookServer::on_authorize(GDBusAuthObserver*, GIOStream*, GCredentials* credentials, gpointer) {
    if (!credentials) return FALSE;
    g_autoptr(GError) error = nullptr;
    const uid_t uid = g_credentials_get_unix_user(credentials, &error);
    // -1 is the error value of the lookup, so it must not pass as a user id.
    return uid != static_cast<uid_t>(-1) && uid == getuid();
}

// GDBus holds back incoming messages until this handler returns, so the object is in place before
// the first call. The reference in connections_ keeps the connection alive, and the id is needed
// to unregister it later.
gboolean NavigationHookServer::on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data) {
    auto* self = static_cast<NavigationHookServer*>(data);
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    g_autoptr(GError) error = nullptr;
    const guint id =
        g_dbus_connection_register_object(connection, kHookObjectPath, hook_info(), &vtable, self, nullptr, &error);
    if (id == 0) return FALSE;
    self->connections_.emplace_back(GPtr<GDBusConnection>::ref(connection), id);
    g_signal_connect(connection, "closed", G_CALLBACK(on_closed), self);
    return TRUE;
}

void NavigationHookServer::on_closed(GDBusConnection* connection, gboolean, GError*, gpointer data) {
    auto* self = static_cast<NavigationHookServer*>(data);
    for (auto it = self->connections_.begin(); it != self->connections_.end(); ++it) {
        if (it->first.get() != connection) continue;
        g_dbus_connection_unregister_object(connection, it->second);
        g_signal_handlers_disconnect_by_data(connection, self);
        self->connections_.erase(it);  // drops our reference
        // The erase made the iterator invalid, so the loop must end here.
        return;
    }
}

// The caller waits for its answer, so every path finishes the invocation exactly once. The token
// is checked before the page id is used for anything.
void NavigationHookServer::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NavigationHookServer*>(data);
    const char* token = nullptr;
    guint64 page = 0;
    if (g_strcmp0(method, kHookHello) == 0) {
        // "&s" borrows the string from parameters: it must not be freed or kept after this call.
        g_variant_get(parameters, "(&st)", &token, &page);
        if (!tokens_equal(token, self->token_)) {
            g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                                          "denied");
            return;
        }
        // A page without a window still gets a normal empty reply.
        if (ShellWindow* window = self->app_.window_by_page(page)) window->mark_hook_ready();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (g_strcmp0(method, kHookDecide) == 0) {
        const char* target = nullptr;
        const char* referer = nullptr;
        const char* fetch_site = nullptr;
        // A gboolean, not a bool: g_variant_get writes a full int for "b".
        gboolean redirect = FALSE;
        g_variant_get(parameters, "(&st&s&s&sb)", &token, &page, &target, &referer, &fetch_site, &redirect);
        if (!tokens_equal(token, self->token_)) {
            g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED,
                                                          "denied");
            return;
        }
        // Refusal is the default: a redirect for a page that no window has stays refused.
        bool allow = false;
        if (ShellWindow* window = self->app_.window_by_page(page)) {
            // A decision also proves that the extension is running, so readiness does not depend
            // on a Hello having come first.
            window->mark_hook_ready();
            allow = window->decide_navigation(target, {referer, fetch_site, redirect != FALSE, std::nullopt});
        } else if (!redirect) {
            // A page the engine made in a new web process to go on with a window's navigation
            // whose response is in: that navigation was decided before its request was sent.
            allow = self->app_.adopt_continuing_page(page, target) != nullptr;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new(kHookDecideReplyType, allow));
        return;
    }
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown");
}

}  // namespace shell::gtk
