#include "sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>

#include "base/text.h"

namespace shell::gtk {
namespace {

// The engine starts these by these paths, whatever PATH says.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";
// What the engine asks of bubblewrap for a page process: new process, IPC, network and host
// name namespaces (and a user namespace unless run as root), its own /proc and /dev.
constexpr const char* kProbeArguments[] = {
    "--ro-bind",     "/",      "/",     "--unshare-pid", "--unshare-ipc", "--unshare-net",
    "--unshare-uts", "--proc", "/proc", "--dev",         "/dev",          "--die-with-parent"};
// A probe takes milliseconds; one that takes this long has hung and counts as failed.
constexpr auto kProbeLimit = std::chrono::seconds(5);
constexpr std::size_t kMaxReasonBytes = 300;
constexpr std::string_view kProxySocketSuffix = "/webkitgtk/a11y-proxy-XXXXXX";
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

SandboxProbe::Verdict refused(std::string reason) { return {false, std::move(reason)}; }

// The engine's own switch: set to anything but "0", the engine runs its processes unsandboxed.
bool engine_sandbox_disabled() {
    const char* value = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    return value != nullptr && std::strcmp(value, "0") != 0;
}

// Test builds only: ORMEL_TEST_FAULT=sandbox makes bubblewrap fail as it does where it cannot
// start, with a bind of a path that does not exist.
bool fault_injected() {
#if defined(ORMEL_FAULT_INJECTION)
    const char* named = std::getenv("ORMEL_TEST_FAULT");
    return named != nullptr && std::strcmp(named, "sandbox") == 0;
#else
    return false;
#endif
}

// Bubblewrap's first line of complaint, fit to be shown.
std::string first_line(std::string text) {
    text = base::utf8_sanitize(text);
    if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    if (text.size() > kMaxReasonBytes) text = text.substr(0, kMaxReasonBytes) + "...";
    return text;
}

// Whether the session bus the engine's bus filter would connect to answers a connection:
// DBUS_SESSION_BUS_ADDRESS, else the user bus in the runtime folder. Only unix:path= entries
// can be checked without speaking D-Bus; any other transport counts as there.
bool session_bus_reachable(std::string_view runtime) {
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string addresses = named ? std::string(named) : "unix:path=" + std::string(runtime) + "/bus";
    std::string_view rest = addresses;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (entry.empty()) continue;
        if (!entry.starts_with("unix:")) return true;
        std::string path;
        std::string_view params = entry.substr(5);
        while (!params.empty()) {
            const auto comma = params.find(',');
            const std::string_view param = params.substr(0, comma);
            params = comma == std::string_view::npos ? std::string_view{} : params.substr(comma + 1);
            if (param.starts_with("path=")) path = base::percent_decode(param.substr(5));
        }
        if (path.empty()) return true;
        sockaddr_un address{};
        if (path.size() >= sizeof(address.sun_path)) continue;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return true;  // nothing learnt
        const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        if (connected) return true;
    }
    return false;
}

}  // namespace

SandboxProbe::~SandboxProbe() { abandon(); }

SandboxProbe::SandboxProbe(SandboxProbe&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::exchange(other.output_, -1)),
      settled_(std::exchange(other.settled_, false)), verdict_(std::move(other.verdict_)) {}

SandboxProbe& SandboxProbe::operator=(SandboxProbe&& other) noexcept {
    if (this != &other) {
        abandon();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
        settled_ = std::exchange(other.settled_, false);
        verdict_ = std::move(other.verdict_);
    }
    return *this;
}

void SandboxProbe::abandon() {
    if (output_ >= 0) close(std::exchange(output_, -1));
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(std::exchange(pid_, -1), nullptr, 0);
    }
}

SandboxProbe SandboxProbe::start() {
    SandboxProbe probe;
    auto settle = [&probe](Verdict verdict) {
        probe.settled_ = true;
        probe.verdict_ = std::move(verdict);
        return std::move(probe);
    };
    if (engine_sandbox_disabled()) return settle(refused("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set"));
    // Inside Flatpak the engine asks Flatpak for the sandbox instead.
    if (access("/.flatpak-info", F_OK) == 0) return settle({true, {}});
    if (access(kBubblewrap, X_OK) != 0) return settle(refused(std::string(kBubblewrap) + " is missing"));
    if (access(kDbusProxy, X_OK) != 0) return settle(refused(std::string(kDbusProxy) + " is missing"));
    // The engine's bus proxies listen in <runtime folder>/webkitgtk/ and a socket's path holds
    // 107 bytes; in a deeper folder no page process could start.
    const std::string_view runtime = g_get_user_runtime_dir();
    if (runtime.size() + kProxySocketSuffix.size() > kMaxSocketPath)
        return settle(refused("the runtime folder's path is too long for the sandbox's bus sockets (" +
                              std::to_string(runtime.size()) + " bytes, at most " +
                              std::to_string(kMaxSocketPath - kProxySocketSuffix.size()) + ")"));
    // Without a session bus the engine's bus filter cannot start, and a sandbox that root sets
    // up then writes outside itself: an empty /.flatpak-info on the real root, which sends
    // every later engine and toolkit on the machine the Flatpak way.
    if (!session_bus_reachable(runtime))
        return settle(refused("the session bus cannot be reached, and the sandbox's bus filter needs it"));

    std::vector<const char*> argv{kBubblewrap};
    for (const char* a : kProbeArguments) argv.push_back(a);
    if (fault_injected()) argv.insert(argv.end(), {"--ro-bind", "/nonexistent/ormel-sandbox-fault", "/fault"});
    argv.insert(argv.end(), {"--", "true", nullptr});

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return settle(refused("no pipe for the probe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, kBubblewrap, &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (error != 0) {
        close(pipe_fds[0]);
        return settle(refused(std::string(kBubblewrap) + " cannot be run: " + std::strerror(error)));
    }
    probe.pid_ = pid;
    probe.output_ = pipe_fds[0];
    return probe;
}

SandboxProbe::Verdict SandboxProbe::finish() {
    if (settled_) return verdict_;
    settled_ = true;
    if (pid_ <= 0) return verdict_ = refused("the probe did not start");
    // Its standard error ends when bubblewrap and what it started have ended.
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            abandon();
            return verdict_ = refused(std::string(kBubblewrap) + " did not finish within 5 s");
        }
        pollfd entry{output_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buffer[512];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n > 0) {
            if (said.size() < 4096) said.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
    }
    close(std::exchange(output_, -1));
    int status = 0;
    pid_t waited = -1;
    do waited = waitpid(pid_, &status, 0);
    while (waited < 0 && errno == EINTR);
    pid_ = -1;
    if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return verdict_ = {true, {}};
    // Bubblewrap names itself in its complaint.
    std::string reason = first_line(said);
    if (reason.empty())
        reason = std::string(kBubblewrap) + (WIFSIGNALED(status)
                                                 ? " ended by signal " + std::to_string(WTERMSIG(status))
                                                 : " ended with status " + std::to_string(WEXITSTATUS(status)));
    return verdict_ = refused(reason);
}

}  // namespace shell::gtk
