#include "desktop/linux/socket_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/linux/unique_fd.h"
#include "desktop/linux/instance_frame.h"
#include "desktop/linux/instance_paths.h"

namespace ormel::desktop {

namespace {

using Fd = base::UniqueFd;

}  // namespace

struct SocketInstanceTransport::State {
    std::chrono::milliseconds read_deadline;
    base::Clock* clock = nullptr;
    std::string launch_token;  // taken when the program starts, see the constructor
    std::function<void(const ForwardFrame&)> on_message;
    InstancePaths paths;
    // Names a launch claimed before the event loop existed, until claim() takes them.
    std::optional<ClaimedNames> handed;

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
        peer = connect_to_receiver(paths);
        return peer.valid();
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

SocketInstanceTransport::SocketInstanceTransport(std::chrono::milliseconds read_deadline, base::Clock& clock)
    : state_(std::make_unique<State>()) {
    state_->read_deadline = read_deadline;
    state_->clock = &clock;
    state_->launch_token = activation_token_from_environment();
}

SocketInstanceTransport::SocketInstanceTransport(ClaimedNames claimed, std::chrono::milliseconds read_deadline)
    : SocketInstanceTransport(read_deadline) {
    state_->handed = std::move(claimed);
}

SocketInstanceTransport::~SocketInstanceTransport() { state_->release(); }

InstanceTransport::Claim SocketInstanceTransport::claim(std::string_view identifier) {
    ClaimedNames names;
    if (state_->handed && state_->handed->identifier == identifier)
        names = std::move(*state_->handed);
    else
        claim_names(identifier, names, *state_->clock);
    state_->handed.reset();  // names handed for another identifier are given up
    state_->paths = std::move(names.paths);
    state_->lock = std::move(names.lock);
    return names.outcome;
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
    const int error = exchange_frame(state_->peer.get(), encode_frame(frame), deadline);
    state_->peer.reset();
    return error;
}

std::string SocketInstanceTransport::current_directory() const { return working_directory(); }

std::string SocketInstanceTransport::launch_token() const { return state_->launch_token; }

}  // namespace ormel::desktop
