#include "desktop/linux/instance_socket_glib.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <memory>
#include <optional>
#include <utility>

#include "base/linux/unique_fd.h"
#include "desktop/linux/instance_frame.h"
#include "desktop/linux/instance_paths.h"

namespace ormel::desktop {

namespace {

using Fd = base::UniqueFd;

// Room in the kernel's queue for launches that arrive while the loop is busy elsewhere.
constexpr int kBacklog = 128;
// Connections read at once; past it the oldest unfinished one goes. A frame holds at most
// about 1 MiB, so this bounds what peers can make us hold.
constexpr std::size_t kMaxPeers = 32;
// Accepted per wake-up, so a flood of connections cannot keep the loop from the rest.
constexpr int kAcceptsPerWakeup = 64;
// Below the toolkit's input and drawing: a flood of connections keeps the listener ready at
// every turn of the loop, and the window must stay responsive meanwhile.
constexpr int kPriority = G_PRIORITY_DEFAULT_IDLE;

void remove_source(guint& id) {
    if (id != 0) g_source_remove(std::exchange(id, 0));
}

}  // namespace

struct SocketInstanceTransport::State {
    // One connected peer while its frame comes in, and until its answer has gone.
    struct Peer {
        State* owner = nullptr;
        Fd fd;
        FrameReader reader;
        guint watch = 0;
        guint timer = 0;

        Peer() = default;
        Peer(const Peer&) = delete;
        Peer& operator=(const Peer&) = delete;
        ~Peer() {
            remove_source(watch);
            remove_source(timer);
        }

        enum class Progress { More, Complete, Dead };

        // Takes what has arrived, without waiting.
        Progress read_available() {
            char buffer[16384];
            while (reader.state() == FrameReader::State::NeedMore) {
                // Never read past the frame: whatever follows it is not ours to take.
                const std::size_t want = std::min(reader.wanted(), sizeof(buffer));
                const ssize_t n = recv(fd.get(), buffer, want, 0);
                if (n > 0) {
                    reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::More;
                return Progress::Dead;  // closed before the frame was complete, or a socket error
            }
            return reader.state() == FrameReader::State::Complete ? Progress::Complete : Progress::Dead;
        }
    };
    using PeerList = std::list<std::unique_ptr<Peer>>;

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

    // Peers are read side by side, each against its own deadline, so one that stalls holds
    // up nobody; oldest first. Complete frames wait in `ready` and reach the receiver one
    // at a time, in the order they were completed.
    PeerList reading;
    PeerList ready;
    guint deliver_source = 0;
    bool delivering = false;
    // Counts stop_serving() calls, so a delivery learns that the receiver stopped the service.
    unsigned serving_generation = 0;

    // A second launch's connection to the running instance, once found.
    Fd running;

    // ---- second instance ----

    bool find_running_instance() {
        running = connect_to_receiver(paths);
        return running.valid();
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
        if (::listen(fd.get(), kBacklog) != 0) return false;
        listener = std::move(fd);
        watch_listener();
        return true;
    }

    void watch_listener() {
        if (listener.valid() && listen_watch == 0 && accept_retry == 0)
            listen_watch =
                g_unix_fd_add_full(kPriority, listener.get(), G_IO_IN, &State::on_listener_ready, this, nullptr);
    }

    static gboolean on_listener_ready(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
        auto* self = static_cast<State*>(data);
        for (int accepted = 0; accepted < kAcceptsPerWakeup; ++accepted) {
            Fd fd(accept4(self->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd.valid()) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors or the like: the waiting peer would wake us again at
                // once, so pause instead of spinning.
                self->listen_watch = 0;
                self->accept_retry = g_timeout_add(100, &State::on_accept_retry, self);
                self->schedule_delivery();
                return G_SOURCE_REMOVE;
            }
            // Checked before reading anything: the socket is only for our own launches.
            if (peer_is_same_user(fd.get())) self->admit(std::move(fd));
        }
        self->schedule_delivery();
        return G_SOURCE_CONTINUE;
    }

    // A launch sends its frame right after connecting, so it is usually complete by now.
    void admit(Fd fd) {
        auto peer = std::make_unique<Peer>();
        peer->owner = this;
        peer->fd = std::move(fd);
        switch (peer->read_available()) {
            case Peer::Progress::Complete:
                ready.push_back(std::move(peer));
                return;
            case Peer::Progress::Dead:
                return;
            case Peer::Progress::More:
                break;
        }
        Peer* raw = peer.get();
        raw->watch =
            g_unix_fd_add_full(kPriority, raw->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               &State::on_peer_ready, raw, nullptr);
        raw->timer = g_timeout_add(static_cast<guint>(read_deadline.count()), &State::on_peer_deadline, raw);
        reading.push_back(std::move(peer));
        make_room();
    }

    // Over the cap, the oldest peers that still have not sent their whole frame go, never
    // the one just admitted; each gets a last read first, as its frame may be in by now.
    void make_room() {
        while (reading.size() > kMaxPeers) {
            auto oldest = std::move(reading.front());
            reading.pop_front();
            if (oldest->read_available() == Peer::Progress::Complete) to_ready(std::move(oldest));
        }
    }

    void to_ready(std::unique_ptr<Peer> peer) {
        remove_source(peer->watch);
        remove_source(peer->timer);
        ready.push_back(std::move(peer));
    }

    std::unique_ptr<Peer> take_reading(Peer* peer) {
        auto it = std::find_if(reading.begin(), reading.end(), [peer](const auto& p) { return p.get() == peer; });
        if (it == reading.end()) return nullptr;
        auto owned = std::move(*it);
        reading.erase(it);
        return owned;
    }

    static gboolean on_peer_ready(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        const auto progress = peer->read_available();
        if (progress == Peer::Progress::More) return G_SOURCE_CONTINUE;
        State* self = peer->owner;
        peer->watch = 0;  // this source ends as it returns
        auto owned = self->take_reading(peer);
        if (progress == Peer::Progress::Complete && owned) {
            self->to_ready(std::move(owned));
            self->schedule_delivery();
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean on_peer_deadline(gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        peer->timer = 0;
        peer->owner->take_reading(peer);  // dropped with its connection
        return G_SOURCE_REMOVE;
    }

    static gboolean on_accept_retry(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->accept_retry = 0;
        self->watch_listener();
        return G_SOURCE_REMOVE;
    }

    void schedule_delivery() {
        if (!ready.empty() && deliver_source == 0 && !delivering)
            deliver_source = g_idle_add_full(kPriority, &State::on_deliver, this, nullptr);
    }

    static gboolean on_deliver(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->deliver_source = 0;
        self->deliver_ready();
        return G_SOURCE_REMOVE;
    }

    // The receiver may spin a nested loop, in which peers go on being read; their frames
    // wait for this loop, so the receiver never runs inside itself.
    void deliver_ready() {
        if (delivering) return;
        delivering = true;
        while (!ready.empty()) {
            auto peer = std::move(ready.front());
            ready.pop_front();
            const unsigned generation = serving_generation;
            // A copy: the receiver may stop the service and so reset `on_message`.
            if (auto receiver = on_message) receiver(peer->reader.frame());
            if (generation != serving_generation) break;  // the service was stopped inside the receiver
            unsigned char answer[4] = {kForwardAnswer & 0xFF, 0, 0, 0};
            // An empty send buffer takes four bytes at once; a peer that is gone just misses it.
            (void)::send(peer->fd.get(), answer, sizeof(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        delivering = false;
    }

    // Nothing of ours runs any more, but the names stay taken until release(). A launch that
    // connects now waits in the backlog and gets no answer: it gives up after its send
    // time-out (or when the listener closes) and exits without a window of its own.
    void stop_serving() {
        ++serving_generation;
        remove_source(listen_watch);
        remove_source(accept_retry);
        remove_source(deliver_source);
        reading.clear();
        ready.clear();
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
    if (!state_->running.valid()) return ENOTCONN;
    const int error = exchange_frame(state_->running.get(), encode_frame(frame), deadline);
    state_->running.reset();
    return error;
}

std::string SocketInstanceTransport::current_directory() const { return working_directory(); }

std::string SocketInstanceTransport::launch_token() const { return state_->launch_token; }

}  // namespace ormel::desktop
