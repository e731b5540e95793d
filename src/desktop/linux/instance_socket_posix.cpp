#include "desktop/linux/instance_socket_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "desktop/linux/instance_frame.h"

namespace ormel::desktop {

namespace {

using Clock = std::chrono::steady_clock;
using Fd = base::UniqueFd;
using Claim = InstanceTransport::Claim;

// A name for something moved aside; unpredictable, so nobody can take it first.
std::string aside_name(const std::string& name) {
    std::uint32_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
        value = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    return name + ".displaced-" + std::to_string(value);
}

// Takes the folder's own flock for a moment, so that two launches never repair the lock
// file at once. Bounded: whoever else holds it gets a second, then we go on without it.
Fd guard_folder(const std::string& folder, base::Clock& clock) {
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return {};
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (flock(dir.get(), LOCK_EX | LOCK_NB) == 0) return dir;
        if (errno != EWOULDBLOCK && errno != EINTR) return {};
        clock.sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

// The instance lock at `paths.lock`: an exclusive flock on a regular file. The folder is the
// user's own and private, so anything else found under that name (a link, a folder, a pipe,
// a file we may not open) was not made by an instance of ours; it is replaced, under the
// folder's flock, by a fresh file. Only objects that cannot carry our lock are replaced, so
// a running instance's lock file is never taken from under it.
Claim claim_lock(const InstancePaths& paths, Fd& out, base::Clock& clock) {
    const std::string name = paths.lock.substr(paths.lock.rfind('/') + 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NONBLOCK: a pipe in its place must not hold us; O_NOFOLLOW: a link is foreign.
        // O_CLOEXEC: a child we start (a browser for a link) must not inherit the lock and
        // keep it after we are gone.
        Fd lock(open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
        if (lock.valid()) {
            struct stat st {};
            if (fstat(lock.get(), &st) != 0) return Claim::Failed;
            if (S_ISREG(st.st_mode)) {
                if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
                    out = std::move(lock);
                    return Claim::Ours;
                }
                return errno == EWOULDBLOCK ? Claim::Taken : Claim::Failed;
            }
        } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EACCES && errno != EPERM &&
                   errno != ETXTBSY) {
            return Claim::Failed;
        }
        lock.reset();
        Fd guard = guard_folder(paths.folder, clock);
        if (!guard.valid()) return Claim::Failed;
        struct stat st {};
        if (fstatat(guard.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return Claim::Failed;
            continue;  // gone meanwhile: try again
        }
        // A regular file we can open is what another launch just put there.
        if (S_ISREG(st.st_mode)) {
            Fd probe(openat(guard.get(), name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (probe.valid()) continue;
        }
        if (!clear_name(guard.get(), name)) return Claim::Failed;
    }
    return Claim::Failed;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000));
}

// Waits until `fd` is ready for `events` or the deadline passes; 0 or an errno value.
int wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const int timeout = remaining_ms(deadline);
        if (timeout == 0) return ETIMEDOUT;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0) return 0;  // errors and hang-ups show in the next send/recv
        if (ready == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

Claim claim_names(std::string_view identifier, ClaimedNames& out, base::Clock& clock) {
    out = ClaimedNames{};
    out.identifier = identifier;
    auto folder = instance_folder(identifier);
    if (!folder) return out.outcome = Claim::Unavailable;
    auto paths = instance_paths(*folder, identifier);
    if (!paths) return out.outcome = Claim::Unavailable;
    out.paths = std::move(*paths);
    return out.outcome = claim_lock(out.paths, out.lock, clock);
}

bool fill_address(const std::string& path, sockaddr_un& address, Fd& folder) {
    address = {};
    address.sun_family = AF_UNIX;
    std::string usable = path;
    // Without this, a deep runtime folder would leave no receiver and every launch would run
    // as a first instance.
    if (usable.size() >= sizeof(address.sun_path)) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) return false;
        folder.reset(open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) return false;
        usable = "/proc/self/fd/" + std::to_string(folder.get()) + path.substr(slash);
        if (usable.size() >= sizeof(address.sun_path)) return false;
    }
    std::memcpy(address.sun_path, usable.c_str(), usable.size() + 1);
    return true;
}

// Whatever is there goes: a file, a link, a pipe or a socket by unlinking, an empty folder by
// removing it. A folder with contents is not ours to delete: it is moved aside under a name
// nobody looks for.
bool clear_name(int dir, const std::string& name) {
    if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string aside = aside_name(name);
        if (renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0 || errno == ENOENT) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool peer_is_same_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return false;
    return credentials.uid == getuid();
}

Fd connect_to_receiver(const InstancePaths& paths) {
    sockaddr_un address{};
    Fd folder;
    if (!fill_address(paths.socket, address, folder)) return {};
    // Non-blocking, so a full backlog fails the attempt instead of blocking it.
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.valid() && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        peer_is_same_user(fd.get()))
        return fd;
    return {};
}

int exchange_frame(int fd, std::string_view frame, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const int error = wait_for(fd, POLLOUT, deadline)) return error;
            continue;
        }
        return errno;
    }
    unsigned char answer[4];
    std::size_t received = 0;
    while (received < sizeof(answer)) {
        const ssize_t n = recv(fd, answer + received, sizeof(answer) - received, 0);
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return ECONNRESET;  // closed without answering
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (const int error = wait_for(fd, POLLIN, deadline)) return error;
            continue;
        }
        return errno;
    }
    const std::uint32_t value = answer[0] | (answer[1] << 8) | (answer[2] << 16) | (std::uint32_t{answer[3]} << 24);
    return value == kForwardAnswer ? 0 : EPROTO;
}

std::string working_directory() {
    std::string buffer(256, '\0');
    while (buffer.size() <= 65536) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.c_str());
        if (errno != ERANGE) break;
        buffer.resize(buffer.size() * 2);
    }
    return {};  // unreadable: sent as an empty field, the hand-over goes on
}

std::string activation_token_from_environment() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value && value[0] != '\0' && std::strlen(value) <= kMaxTokenBytes) {
            std::string token = accepted_token(value);
            if (!token.empty()) return token;
        }
    }
    return {};
}

// ---- LaunchInstanceTransport ----

LaunchInstanceTransport::LaunchInstanceTransport() : token_(activation_token_from_environment()) {}

InstanceTransport::Claim LaunchInstanceTransport::claim(std::string_view identifier) {
    return claim_names(identifier, names_);
}

bool LaunchInstanceTransport::listen(std::function<void(const ForwardFrame&)> /*on_message*/) { return false; }

void LaunchInstanceTransport::release() { names_ = ClaimedNames{}; }

bool LaunchInstanceTransport::find_receiver() {
    peer_ = connect_to_receiver(names_.paths);
    return peer_.valid();
}

int LaunchInstanceTransport::send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) {
    if (!peer_.valid()) return ENOTCONN;
    const int error = exchange_frame(peer_.get(), encode_frame(frame), deadline);
    peer_.reset();
    return error;
}

ClaimedNames LaunchInstanceTransport::take_names() { return std::exchange(names_, ClaimedNames{}); }

}  // namespace ormel::desktop
