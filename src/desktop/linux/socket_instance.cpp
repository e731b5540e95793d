#include "desktop/linux/socket_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "base/linux/unique_fd.h"
#include "desktop/linux/instance_frame.h"
#include "desktop/linux/instance_paths.h"

namespace ormel::desktop {

namespace {

using Clock = std::chrono::steady_clock;

using Fd = base::UniqueFd;

// The address of the socket at `path`. A path too long for sockaddr_un (a deep runtime
// folder) is reached through its folder's descriptor as "/proc/self/fd/N/<name>", which the
// kernel resolves like the full path; `folder` keeps that descriptor open meanwhile. Without
// this, such a folder would leave no receiver and every launch would run as a first instance.
bool fill_address(const std::string& path, sockaddr_un& address, Fd& folder) {
    address = {};
    address.sun_family = AF_UNIX;
    std::string usable = path;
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

// Makes `name` in the folder `dir` free: whatever is there goes, a file, a link, a pipe or
// a socket by unlinking, an empty folder by removing it. A folder with contents is not ours
// to delete: it is moved aside under a name nobody looks for.
bool clear_name(int dir, const std::string& name) {
    if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string aside = name + ".displaced-" + std::to_string(g_random_int());
        if (renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0 || errno == ENOENT) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Takes the folder's own flock for a moment, so that two launches never repair the lock
// file at once. Bounded: whoever else holds it gets a second, then we go on without it.
Fd guard_folder(const std::string& folder) {
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return {};
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (flock(dir.get(), LOCK_EX | LOCK_NB) == 0) return dir;
        if (errno != EWOULDBLOCK && errno != EINTR) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

using Claim = InstanceTransport::Claim;

// The instance lock at `paths.lock`: an exclusive flock on a regular file. The folder is the
// user's own and private, so anything else found under that name (a link, a folder, a pipe,
// a file we may not open) was not made by an instance of ours; it is replaced, under the
// folder's flock, by a fresh file. Only objects that cannot carry our lock are replaced, so
// a running instance's lock file is never taken from under it.
Claim claim_lock(const InstancePaths& paths, Fd& out) {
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
        Fd guard = guard_folder(paths.folder);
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

// The other end of a connected Unix socket runs as this user.
bool peer_is_same_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return false;
    return credentials.uid == getuid();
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

// A Wayland activation token or an X11 startup-notification id our launcher handed us,
// passed on so that the running instance's window may come to the front.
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

// Sends the whole frame and reads the 4-byte answer before the deadline; 0 or an errno.
int exchange(int fd, std::string_view frame, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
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

}  // namespace

struct SocketInstanceTransport::State {
    std::chrono::milliseconds read_deadline;
    std::string launch_token;  // taken when the program starts, see the constructor
    std::function<void(const ForwardFrame&)> on_message;
    InstancePaths paths;

    Fd lock;
    Fd listener;
    bool owns_socket = false;
    guint listen_watch = 0;
    guint accept_retry = 0;

    // The one connection being read; the listener is not watched meanwhile, so several
    // second launches are served one message at a time, in the order they connected.
    Fd connection;
    guint connection_watch = 0;
    guint connection_timer = 0;
    FrameReader reader;

    // A second launch's connection to the running instance, once found.
    Fd peer;

    // ---- second instance ----

    bool find_running_instance() {
        sockaddr_un address{};
        Fd folder;
        if (!fill_address(paths.socket, address, folder)) return false;
        // Non-blocking, so a full backlog fails the attempt instead of blocking it.
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.valid() && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            peer_is_same_user(fd.get())) {
            peer = std::move(fd);
            return true;
        }
        return false;
    }

    // ---- first instance ----

    bool start_listening() {
        sockaddr_un address{};
        Fd folder;
        if (!fill_address(paths.socket, address, folder)) return false;
        // We hold the lock, so a socket file left here belongs to an instance that is gone,
        // and anything else under that name (a folder, a link) is in the way of ours.
        {
            Fd dir(open(paths.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!dir.valid() || !clear_name(dir.get(), paths.socket.substr(paths.socket.rfind('/') + 1))) return false;
        }
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) return false;
        if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
        owns_socket = true;
        // The folder is private already; the socket says so as well.
        chmod(paths.socket.c_str(), 0600);
        if (::listen(fd.get(), 16) != 0) return false;
        listener = std::move(fd);
        watch_listener();
        return true;
    }

    void watch_listener() {
        if (listener.valid() && listen_watch == 0)
            listen_watch = g_unix_fd_add(listener.get(), G_IO_IN, &State::on_listener_ready, this);
    }

    static gboolean on_listener_ready(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
        auto* self = static_cast<State*>(data);
        Fd peer(accept4(self->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!peer.valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                return G_SOURCE_CONTINUE;
            // Out of descriptors or the like: the waiting peer would wake us again at once,
            // so pause instead of spinning.
            self->listen_watch = 0;
            self->accept_retry = g_timeout_add(100, &State::on_accept_retry, self);
            return G_SOURCE_REMOVE;
        }
        // Checked before reading anything: the socket is only for our own launches.
        if (!peer_is_same_user(peer.get())) return G_SOURCE_CONTINUE;
        self->connection = std::move(peer);
        self->reader = FrameReader{};
        self->connection_watch =
            g_unix_fd_add(self->connection.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &State::on_connection_ready, self);
        self->connection_timer =
            g_timeout_add(static_cast<guint>(self->read_deadline.count()), &State::on_connection_deadline, self);
        self->listen_watch = 0;
        return G_SOURCE_REMOVE;  // watched again once this connection is done
    }

    static gboolean on_accept_retry(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->accept_retry = 0;
        self->watch_listener();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_connection_deadline(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->connection_timer = 0;
        self->end_connection();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_connection_ready(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
        auto* self = static_cast<State*>(data);
        char buffer[16384];
        while (self->reader.state() == FrameReader::State::NeedMore) {
            // Never read past the frame: whatever follows it is not ours to take.
            const std::size_t want = std::min(self->reader.wanted(), sizeof(buffer));
            const ssize_t n = recv(self->connection.get(), buffer, want, 0);
            if (n > 0) {
                self->reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
            break;  // closed before the frame was complete, or a socket error
        }
        self->connection_watch = 0;
        if (self->reader.state() == FrameReader::State::Complete) self->deliver();
        self->end_connection();
        return G_SOURCE_REMOVE;
    }

    void deliver() {
        // Nothing of this connection may fire while the receiver runs (it might spin a
        // nested loop), so its watch and deadline go first.
        remove_source(connection_timer);
        remove_source(connection_watch);
        // A copy: the receiver may stop the service and so reset `on_message`.
        const ForwardFrame frame = reader.frame();
        if (auto receiver = on_message) receiver(frame);
        if (!connection.valid()) return;  // the service was stopped inside the receiver
        unsigned char answer[4] = {kForwardAnswer & 0xFF, 0, 0, 0};
        // An empty send buffer takes four bytes at once; a peer that is gone just misses it.
        (void)::send(connection.get(), answer, sizeof(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void end_connection() {
        remove_source(connection_timer);
        remove_source(connection_watch);
        connection.reset();
        reader = FrameReader{};
        watch_listener();
    }

    static void remove_source(guint& id) {
        if (id != 0) g_source_remove(std::exchange(id, 0));
    }

    // Nothing of ours runs any more, but the names stay taken until release(). A launch that
    // connects now waits in the backlog and gets no answer: it gives up after its send
    // time-out (or when the listener closes) and exits without a window of its own.
    void stop_serving() {
        remove_source(listen_watch);
        remove_source(accept_retry);
        remove_source(connection_timer);
        remove_source(connection_watch);
        connection.reset();
    }

    void release() {
        stop_serving();
        // The lock is still ours here, so the socket path cannot belong to anyone else yet.
        if (owns_socket) unlink(paths.socket.c_str());
        owns_socket = false;
        listener.reset();
        lock.reset();  // closing the only descriptor releases the flock
    }
};

SocketInstanceTransport::SocketInstanceTransport(std::chrono::milliseconds read_deadline)
    : state_(std::make_unique<State>()) {
    state_->read_deadline = read_deadline;
    state_->launch_token = activation_token_from_environment();
}

SocketInstanceTransport::~SocketInstanceTransport() { state_->release(); }

InstanceTransport::Claim SocketInstanceTransport::claim(std::string_view identifier) {
    auto folder = instance_folder(identifier);
    if (!folder) return Claim::Unavailable;
    auto paths = instance_paths(*folder, identifier);
    if (!paths) return Claim::Unavailable;
    state_->paths = std::move(*paths);
    Fd lock;
    const Claim claimed = claim_lock(state_->paths, lock);
    if (claimed == Claim::Ours) state_->lock = std::move(lock);
    return claimed;
}

bool SocketInstanceTransport::listen(std::function<void(const ForwardFrame&)> on_message) {
    state_->on_message = std::move(on_message);
    if (state_->start_listening()) return true;
    state_->listener.reset();
    return false;
}

bool SocketInstanceTransport::listening() const { return state_->listener.valid(); }

void SocketInstanceTransport::stop_listening() { state_->stop_serving(); }

void SocketInstanceTransport::release() { state_->release(); }

bool SocketInstanceTransport::find_receiver() { return state_->find_running_instance(); }

int SocketInstanceTransport::send(const ForwardFrame& frame, std::chrono::steady_clock::time_point deadline) {
    if (!state_->peer.valid()) return ENOTCONN;
    const int error = exchange(state_->peer.get(), encode_frame(frame), deadline);
    state_->peer.reset();
    return error;
}

std::string SocketInstanceTransport::current_directory() const { return working_directory(); }

std::string SocketInstanceTransport::launch_token() const { return state_->launch_token; }

}  // namespace ormel::desktop
