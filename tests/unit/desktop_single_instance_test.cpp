#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <functional>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "desktop/instance_payload.h"
#include "desktop/linux/instance_frame.h"
#include "desktop/linux/instance_paths.h"
#include "desktop/linux/instance_socket_glib.h"
#include "desktop/linux/instance_socket_posix.h"
#include "desktop/single_instance.h"
#include "fakes.h"

namespace {

using namespace ormel::desktop;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kFffd = "\xEF\xBF\xBD";

// The service over the real socket binding; its search and its claim pause on `clock`.
std::unique_ptr<SingleInstanceService> instance(SecondLaunchCallback callback, base::Clock& clock,
                                                SingleInstanceOptions options = {},
                                                std::chrono::milliseconds read_deadline = 1000ms) {
    options.clock = &clock;
    return std::make_unique<SingleInstanceService>(
        std::move(callback), std::make_unique<SocketInstanceTransport>(read_deadline, clock), std::move(options));
}

// ---- payload and frame ----

TEST(InstancePayload, EncodesCwdThenEveryArgumentAfterAZero) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string cwd;
        std::vector<std::string> args;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {"no arguments", "/home/u", {"/usr/bin/ormel-desktop"}, "/home/u\0/usr/bin/ormel-desktop"s},
        {"switch and empty argument", "/w", {"p", "--hidden", ""}, "/w\0p\0--hidden\0"s},
        {"unreadable cwd", "", {"p"}, "\0p"s},
        {"non-ascii", "/home/zoë", {"p", "日本"}, "/home/zoë\0p\0日本"s},
        {"invalid utf-8", "/tmp/\xff", {"p", "a\xC3"}, "/tmp/" + kFffd + "\0p\0a"s + kFffd},
    };
    for (const Case& c : cases) {
        const std::string payload = encode_payload(c.cwd, c.args);
        EXPECT_EQ(payload, c.payload) << c.name;
        // What the first instance makes of it: the same, sanitized.
        auto back = decode_payload(kPayloadFormat, payload);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->cwd, base::utf8_sanitize(c.cwd)) << c.name;
        ASSERT_EQ(back->args.size(), c.args.size()) << c.name;
    }
}

TEST(InstancePayload, DecodesBothFormats) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::uint64_t format;
        std::string payload;
        std::optional<ForwardedLaunch> expected;
    };
    const std::vector<Case> cases = {
        {"1543", 1543, "/w\0p\0--hidden"s, ForwardedLaunch{"/w", {"p", "--hidden"}}},
        {"1543 empty pieces kept", 1543, "/w\0\0p\0"s, ForwardedLaunch{"/w", {"", "p", ""}}},
        {"1543 bar is text", 1543, "/w\0a|b"s, ForwardedLaunch{"/w", {"a|b"}}},
        {"1543 invalid utf-8", 1543, "/w\xC3\0\xFF"s, ForwardedLaunch{"/w" + kFffd, {kFffd}}},
        {"1542 stops at zero", 1542, "/dir|one|two\0three|x"s, ForwardedLaunch{"/dir", {"one", "two"}}},
        {"1542 without zero", 1542, "/dir|one|"s, ForwardedLaunch{"/dir", {"one", ""}}},
        {"1542 leading zero", 1542, "\0/dir|x"s, ForwardedLaunch{"", {}}},
        {"zero length", 1543, "", ForwardedLaunch{"", {}}},
        {"zero length 1542", 1542, "", ForwardedLaunch{"", {}}},
        {"cwd only", 1543, "/w", ForwardedLaunch{"/w", {}}},
        {"unknown format", 7, "/w\0p"s, std::nullopt},
        {"format 0", 0, "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_payload(c.format, c.payload), c.expected) << c.name;
}

TEST(InstanceFrame, ReadsFramesInAnyPiecesAndRejectsBadLengths) {
    const ForwardFrame frame{1543, std::string("/w\0p", 4), "startup-42_TIME123"};
    const std::string bytes = encode_frame(frame);
    ASSERT_EQ(bytes.size(), 8u + 4 + 4 + 4 + frame.token.size());
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x07\x06\0\0\0\0\0\0\x04\0\0\0", 12));  // little-endian

    FrameReader byte_by_byte;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(byte_by_byte.state(), FrameReader::State::NeedMore) << i;
        EXPECT_GE(byte_by_byte.wanted(), 1u);
        byte_by_byte.feed(bytes.substr(i, 1));
    }
    ASSERT_EQ(byte_by_byte.state(), FrameReader::State::Complete);
    EXPECT_EQ(byte_by_byte.frame(), frame);

    const auto state_after = [](const std::string& b) {
        FrameReader reader;
        return reader.feed(b);
    };
    EXPECT_EQ(state_after(encode_frame({1543, "", ""})), FrameReader::State::Complete);
    EXPECT_EQ(state_after(bytes + "x"), FrameReader::State::Invalid);
    EXPECT_EQ(state_after(bytes.substr(0, bytes.size() - 1)), FrameReader::State::NeedMore);
    // Lengths above the caps are refused as soon as they are read, before any payload.
    std::string huge_payload("\x07\x06\0\0\0\0\0\0", 8);
    huge_payload += std::string("\x01\x00\x10\x00", 4);  // 1 MiB + 1
    EXPECT_EQ(state_after(huge_payload), FrameReader::State::Invalid);
    std::string huge_token = encode_frame({1543, "", ""}).substr(0, 12) + std::string("\x01\x10\0\0", 4);
    EXPECT_EQ(state_after(huge_token), FrameReader::State::Invalid);

    EXPECT_EQ(accepted_token("startup-42_TIME123"), "startup-42_TIME123");
    EXPECT_EQ(accepted_token("bad\ntoken"), "");
    EXPECT_EQ(accepted_token("bad\xff"), "");
}

TEST(InstancePaths, NamesAndRuntimeFolderChecks) {
    auto paths = instance_paths("/run/user/1000/", "com.pellimar.ormel");
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->lock, "/run/user/1000/com.pellimar.ormel-sim");
    EXPECT_EQ(paths->socket, "/run/user/1000/com.pellimar.ormel-siw");
    EXPECT_FALSE(instance_paths("/run", "../x"));
    EXPECT_FALSE(instance_paths("/run", ""));

    g_autofree char* dir = g_dir_make_tmp("ormel-runtime-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    const std::string cache = std::string(dir) + "/cache";
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    // Read once per process by GLib; no other test needs the cache folder before this one.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    ASSERT_EQ(chmod(dir, 0700), 0);
    EXPECT_EQ(instance_folder("test.ormel.paths").value_or(""), dir);

    // A runtime folder others may enter is not used; the private folder in the cache is.
    ASSERT_EQ(chmod(dir, 0755), 0);
    ASSERT_EQ(std::string(g_get_user_cache_dir()), cache);
    const std::string fallback = instance_folder("test.ormel.paths").value_or("");
    ASSERT_EQ(fallback.rfind(cache + "/test.ormel.paths/instance-", 0), 0u) << fallback;
    struct stat st {};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Every launch agrees on it, and one that was opened up is made private again.
    ASSERT_EQ(chmod(fallback.c_str(), 0755), 0);
    EXPECT_EQ(instance_folder("test.ormel.paths").value_or(""), fallback);
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // What is not a folder of this user under that name is never used.
    const std::string other = std::string(dir) + "/other";
    ASSERT_EQ(mkdir((other).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((other + "/test.ormel.paths").c_str(), 0700), 0);
    const std::string taken = private_fallback_folder("test.ormel.paths", other).value_or("");
    ASSERT_FALSE(taken.empty());
    ASSERT_EQ(rmdir(taken.c_str()), 0);
    ASSERT_EQ(symlink(dir, taken.c_str()), 0);
    EXPECT_FALSE(private_fallback_folder("test.ormel.paths", other));
    ASSERT_EQ(unlink(taken.c_str()), 0);
    { std::ofstream(taken) << "x"; }
    EXPECT_FALSE(private_fallback_folder("test.ormel.paths", other));
    EXPECT_FALSE(private_fallback_folder("test.ormel.paths", "relative"));
    EXPECT_FALSE(private_fallback_folder("..", other));

    fs::remove_all(dir);
    unsetenv("XDG_CACHE_HOME");
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// ---- the handshake over a real socket ----

struct Received {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_autofree char* dir = g_dir_make_tmp("ormel-instance-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        runtime_ = dir;
        ASSERT_EQ(chmod(dir, 0700), 0);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        setenv("XDG_RUNTIME_DIR", dir, 1);
        unsetenv("XDG_ACTIVATION_TOKEN");
        unsetenv("DESKTOP_STARTUP_ID");
        first_app_.arguments = {"/usr/bin/ormel-desktop"};
    }
    void TearDown() override {
        first_.reset();
        fs::remove_all(runtime_);
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        unsetenv("XDG_ACTIVATION_TOKEN");
        unsetenv("DESKTOP_STARTUP_ID");
    }

    std::string socket_path() const { return runtime_ + "/" + first_app_.config().identifier + "-siw"; }
    std::string lock_path() const { return runtime_ + "/" + first_app_.config().identifier + "-sim"; }

    SingleInstanceService& start_first(SingleInstanceOptions options = {},
                                       std::chrono::milliseconds read_deadline = 1000ms) {
        first_ = instance(
            [this](shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
                EXPECT_EQ(&app, &first_app_);
                received_.push_back({args, cwd});
            },
            clock_, std::move(options), read_deadline);
        auto flow = first_->init(first_app_);
        EXPECT_TRUE(flow && !flow->exit);
        EXPECT_TRUE(first_->listening());
        return *first_;
    }

    // Runs a second launch on another thread while this one runs the main loop, as the
    // first instance's event loop would. Returns its flow and what it warned.
    struct Launch {
        shell::Service::Flow flow;
        std::vector<std::string> warnings;
    };
    std::future<Launch> launch_second(std::vector<std::string> args, SingleInstanceOptions options = {}) {
        auto warnings = std::make_shared<std::vector<std::string>>();
        options.diagnostics = [warnings](std::string_view m) { warnings->emplace_back(m); };
        return launch_second(std::move(args), instance(nullptr, clock_, options), warnings);
    }
    std::future<Launch> launch_second(std::vector<std::string> args, std::unique_ptr<SingleInstanceService> second,
                                      std::shared_ptr<std::vector<std::string>> warnings = {}) {
        return std::async(std::launch::async, [args = std::move(args), second = std::move(second), warnings]() {
            Launch out;
            fakes::FakeApp app;
            app.arguments = args;
            auto flow = second->init(app);
            out.flow = flow ? *flow : shell::Service::Flow{};
            second->on_exit(app);  // must not touch the first instance's names
            if (warnings) out.warnings = *warnings;
            return out;
        });
    }

    template <class Pred>
    static bool pump_until(Pred&& done, std::chrono::milliseconds limit = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    template <class T>
    static T pump_for(std::future<T>& f) {
        EXPECT_TRUE(pump_until([&] { return f.wait_for(0s) == std::future_status::ready; }));
        return f.get();
    }

    // A raw client: connect, send `bytes`, return the answer bytes read before EOF or a
    // short wait, all while pumping the first instance's loop.
    std::string raw_exchange(const std::string& bytes, bool close_early = false) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path().c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        if (close_early) shutdown(fd, SHUT_WR);
        std::string answer;
        bool closed = false;
        pump_until(
            [&] {
                char b[16];
                const ssize_t n = recv(fd, b, sizeof(b), 0);
                if (n > 0) answer.append(b, static_cast<std::size_t>(n));
                if (n == 0) closed = true;
                return closed;
            },
            5s);
        close(fd);
        return answer;
    }

    std::string runtime_, saved_;
    fakes::FakeClock clock_;
    fakes::FakeApp first_app_;
    std::unique_ptr<SingleInstanceService> first_;
    std::vector<Received> received_;
};

const std::string kAnswer("\x01\0\0\0", 4);

TEST_F(SingleInstanceTest, SecondLaunchForwardsCwdArgsAndTokenThenExits) {
    start_first();
    struct stat st {};
    ASSERT_EQ(stat(socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The token is taken when the service is made: the window shell's start-up removes
    // DESKTOP_STARTUP_ID from the environment before init runs.
    setenv("DESKTOP_STARTUP_ID", "launcher-7_TIME42", 1);
    auto service = instance(nullptr, clock_);
    unsetenv("DESKTOP_STARTUP_ID");
    auto second = launch_second({"/usr/bin/ormel-desktop", "--hidden", ""}, std::move(service));
    Launch result = pump_for(second);
    EXPECT_TRUE(result.flow.exit);
    EXPECT_EQ(result.flow.code, 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_THAT(received_[0].args, ElementsAre("/usr/bin/ormel-desktop", "--hidden", ""));
    EXPECT_EQ(received_[0].cwd, fs::current_path().string());
    EXPECT_THAT(first_app_.activation_tokens, ElementsAre("launcher-7_TIME42"));
    EXPECT_TRUE(fs::exists(socket_path()));  // the second's exit left the first's names alone
}

// The entry's path: the names are claimed and a second launch handed over with POSIX alone
// (LaunchInstanceTransport, no event loop), and a first instance's names pass to the service
// that listens, without being claimed twice.
TEST_F(SingleInstanceTest, NamesClaimedBeforeTheLoopPassToTheListeningService) {
    const std::string identifier = first_app_.config().identifier;
    LaunchInstanceTransport entry;
    const LaunchDecision first_decision = decide_launch(entry, identifier, first_app_.arguments);
    EXPECT_EQ(first_decision.role, LaunchDecision::Role::First);
    EXPECT_FALSE(entry.listen([](const ForwardFrame&) {}));
    ClaimedNames names = entry.take_names();
    ASSERT_EQ(names.outcome, InstanceTransport::Claim::Ours);
    ASSERT_TRUE(names.lock.valid());
    const int held = names.lock.get();

    first_ = std::make_unique<SingleInstanceService>(
        [this](shell::App&, const std::vector<std::string>& args, const std::string& cwd) {
            received_.push_back({args, cwd});
        },
        std::make_unique<SocketInstanceTransport>(std::move(names)));
    auto flow = first_->init(first_app_);
    ASSERT_TRUE(flow && !flow->exit);
    ASSERT_TRUE(first_->listening());
    // The very descriptor the entry took still holds the lock.
    EXPECT_EQ(fcntl(held, F_GETFD), FD_CLOEXEC);
    EXPECT_TRUE(fs::exists(socket_path()));

    // A second launch the entry's way, with its token read when its transport is made.
    setenv("XDG_ACTIVATION_TOKEN", "wayland-token-9", 1);
    auto second = std::async(std::launch::async, [identifier] {
        LaunchInstanceTransport transport;
        return decide_launch(transport, identifier, {"/usr/bin/ormel-desktop", "--hidden"});
    });
    const LaunchDecision decision = pump_for(second);
    unsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(decision.role, LaunchDecision::Role::Exit);
    EXPECT_EQ(decision.code, 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_THAT(received_[0].args, ElementsAre("/usr/bin/ormel-desktop", "--hidden"));
    EXPECT_THAT(first_app_.activation_tokens, ElementsAre("wayland-token-9"));

    // Released with the service: the next launch is a first instance again.
    first_.reset();
    LaunchInstanceTransport after;
    EXPECT_EQ(decide_launch(after, identifier, {"p"}).role, LaunchDecision::Role::First);

    // Names that had no place are not looked for again: the service runs alone.
    ClaimedNames nowhere;
    nowhere.identifier = identifier;
    SingleInstanceService alone(nullptr, std::make_unique<SocketInstanceTransport>(std::move(nowhere)));
    fakes::FakeApp app;
    auto alone_flow = alone.init(app);
    ASSERT_TRUE(alone_flow && !alone_flow->exit);
    EXPECT_FALSE(alone.listening());
}

TEST_F(SingleInstanceTest, RuntimeFolderTooDeepForASocketAddressStillHandsOver) {
    // Longer than sockaddr_un's 108 bytes once the socket's name is added.
    std::string deep = runtime_;
    while (deep.size() < 110) {
        deep += "/deeper";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    start_first();
    EXPECT_TRUE(fs::exists(deep + "/" + first_app_.config().identifier + "-siw"));
    auto second = launch_second({"/usr/bin/ormel-desktop"});
    Launch result = pump_for(second);
    EXPECT_TRUE(result.flow.exit);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_THAT(received_[0].args, ElementsAre("/usr/bin/ormel-desktop"));
}

TEST_F(SingleInstanceTest, SeveralSecondLaunchesAreServedOneAtATime) {
    start_first();
    std::vector<std::future<Launch>> launches;
    for (int i = 0; i < 4; ++i) launches.push_back(launch_second({"p", std::to_string(i)}));
    for (auto& l : launches) {
        Launch r = pump_for(l);
        EXPECT_TRUE(r.flow.exit);
        EXPECT_TRUE(r.warnings.empty());
    }
    ASSERT_EQ(received_.size(), 4u);
    std::set<std::string> seen;
    for (const auto& r : received_) seen.insert(r.args.at(1));
    EXPECT_EQ(seen, (std::set<std::string>{"0", "1", "2", "3"}));
}

TEST_F(SingleInstanceTest, BadPeersAreDroppedAndDoNotBlockTheNext) {
    start_first({}, /*read_deadline=*/200ms);

    // Another format is answered without the callback; so is a zero-length 1543.
    EXPECT_EQ(raw_exchange(encode_frame({7, "x", ""})), kAnswer);
    EXPECT_TRUE(received_.empty());
    EXPECT_EQ(raw_exchange(encode_frame({1543, "", ""})), kAnswer);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].cwd, "");
    EXPECT_TRUE(received_[0].args.empty());

    // Oversized, truncated, or silent peers get no answer and no callback.
    std::string oversized = encode_frame({1543, "", ""}).substr(0, 8) + std::string("\xff\xff\xff\x7f", 4);
    EXPECT_EQ(raw_exchange(oversized), "");
    const std::string full = encode_frame({1543, std::string("/w\0p", 4), ""});
    EXPECT_EQ(raw_exchange(full.substr(0, full.size() - 2), /*close_early=*/true), "");
    EXPECT_EQ(raw_exchange(""), "");  // the deadline drops it
    EXPECT_EQ(received_.size(), 1u);

    auto second = launch_second({"p"});
    EXPECT_TRUE(pump_for(second).warnings.empty());
    EXPECT_EQ(received_.size(), 2u);
}

TEST_F(SingleInstanceTest, StalledPeersBeyondTheCapGoOldestFirstAndHoldUpNobody) {
    // A deadline far away: only the cap on peers read at once drops anyone here.
    start_first({}, /*read_deadline=*/60s);
    const auto connect_stalled = [this] {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path().c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(send(fd, "\x07\x06", 2, MSG_NOSIGNAL), 2);  // half a header, then nothing
        return fd;
    };
    const auto dropped = [](int fd) {
        char b;
        return recv(fd, &b, 1, 0) == 0;
    };
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(connect_stalled());
        pump_until([] { return !g_main_context_pending(nullptr); }, 1s);
    }
    // While they all stall, a real launch gets through at once and is not dropped.
    auto second = launch_second({"p", "behind"});
    EXPECT_TRUE(pump_for(second).warnings.empty());
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_THAT(received_[0].args, ElementsAre("p", "behind"));
    // The cap is 32: the 8 oldest went (a ninth too if the launch was accepted before its
    // frame was in), the newest are still read.
    std::vector<bool> gone;
    for (int fd : stalled) gone.push_back(dropped(fd));
    EXPECT_EQ(std::vector<bool>(gone.begin(), gone.begin() + 8), std::vector<bool>(8, true));
    EXPECT_EQ(std::vector<bool>(gone.begin() + 9, gone.end()), std::vector<bool>(31, false));
    for (int fd : stalled) close(fd);
}

TEST_F(SingleInstanceTest, NoReceiverWarnsAfterTheSearch) {
    // The lock is held but nobody listens: a first instance still starting, or hung.
    const int lock = open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    auto second = launch_second({"p"});
    Launch r = pump_for(second);
    EXPECT_TRUE(r.flow.exit);
    EXPECT_EQ(r.flow.code, 0);
    EXPECT_THAT(r.warnings, ElementsAre("single_instance detected an existing instance mutex, but the target "
                                        "window was not found within 1000ms"));
    EXPECT_EQ(clock_.slept(), 1000ms);  // 40 pauses of 25 ms, on the injected clock
    close(lock);
}

TEST_F(SingleInstanceTest, UnansweredSendTimesOut) {
    const int lock = open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    // A listener that never accepts: the connection waits in its backlog.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path().c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    SingleInstanceOptions options;
    options.send_timeout = 300ms;
    auto second = launch_second({"p"}, options);
    Launch r = pump_for(second);
    EXPECT_TRUE(r.flow.exit);
    EXPECT_THAT(r.warnings, ElementsAre("single_instance failed to forward arguments to the running instance "
                                        "within 300ms (error " +
                                        std::to_string(ETIMEDOUT) + ")"));
    close(listener);
    close(lock);
}

// A lock that cannot be claimed (a foreign object in its place that cannot be replaced while
// another launch holds the folder) never gives an unlocked first instance: the launch goes to
// a running instance that answers, or ends with an error.
TEST_F(SingleInstanceTest, AFailedClaimNeverRunsUnlocked) {
    const int folder = open(runtime_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(mkdir(lock_path().c_str(), 0700), 0);
    SingleInstanceOptions quick;
    quick.search_attempts = 4;
    testing::internal::CaptureStderr();
    auto alone = launch_second({"p"}, quick);
    Launch r = pump_for(alone);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.flow.exit);
    EXPECT_EQ(r.flow.code, 1);
    EXPECT_THAT(err, HasSubstr("cannot claim the single-instance lock"));
    ASSERT_EQ(rmdir(lock_path().c_str()), 0);

    // A first instance whose lock file was moved away: the next claim fails the same way, and
    // the launch is handed to it.
    flock(folder, LOCK_UN);
    start_first();
    ASSERT_EQ(rename(lock_path().c_str(), (lock_path() + ".moved").c_str()), 0);
    ASSERT_EQ(mkdir(lock_path().c_str(), 0700), 0);
    ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    auto handed = launch_second({"p", "--x"});
    r = pump_for(handed);
    EXPECT_TRUE(r.flow.exit);
    EXPECT_EQ(r.flow.code, 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_THAT(received_[0].args, ElementsAre("p", "--x"));
    close(folder);
}

TEST_F(SingleInstanceTest, KilledFirstInstanceLeavesNothingThatBlocks) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fakes::FakeApp app;
        auto service = instance(nullptr, clock_);
        auto flow = service->init(app);
        if (!flow || flow->exit || !service->listening()) _exit(3);
        raise(SIGKILL);  // no exit handling: the socket file stays behind
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_TRUE(fs::exists(socket_path()));

    start_first();  // the lock died with its holder; the stale socket is replaced
    auto second = launch_second({"p"});
    EXPECT_TRUE(pump_for(second).warnings.empty());
    EXPECT_EQ(received_.size(), 1u);

    // The exit notification stops serving but keeps the names: the rest of the quit runs
    // while they are still taken. Releasing them is the last step.
    first_->on_exit(first_app_);
    EXPECT_TRUE(fs::exists(socket_path()));
    const int lock = open(lock_path().c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(flock(lock, LOCK_EX | LOCK_NB), 0);  // still held
    first_->release();
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);  // released
    close(lock);
}

// Whatever stands at the lock or socket path in the user's own runtime folder is not an
// instance of ours: it is replaced, and one instance still runs at a time.
TEST_F(SingleInstanceTest, ForeignObjectsAtTheLockOrSocketPathAreReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::string& lock, const std::string& socket)> plant;
    };
    const std::string target = runtime_ + "/elsewhere";
    const Case cases[] = {
        {"link as lock",
         [&](const std::string& l, const std::string&) { ASSERT_EQ(symlink(target.c_str(), l.c_str()), 0); }},
        {"dangling link as lock",
         [&](const std::string& l, const std::string&) { ASSERT_EQ(symlink("/nonexistent/x", l.c_str()), 0); }},
        {"pipe as lock", [](const std::string& l, const std::string&) { ASSERT_EQ(mkfifo(l.c_str(), 0600), 0); }},
        {"folder with contents as lock",
         [](const std::string& l, const std::string&) { ASSERT_TRUE(fs::create_directories(l + "/inside")); }},
        {"folder as socket",
         [](const std::string&, const std::string& k) { ASSERT_TRUE(fs::create_directories(k + "/x")); }},
        {"link as socket",
         [&](const std::string&, const std::string& k) { ASSERT_EQ(symlink(target.c_str(), k.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(runtime_)) fs::remove_all(entry.path());
        { std::ofstream(target) << "not to be touched"; }
        c.plant(lock_path(), socket_path());
        received_.clear();
        start_first();
        struct stat st {};
        ASSERT_EQ(lstat(lock_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ASSERT_EQ(lstat(socket_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The link's target is left as it was.
        std::ifstream in(target);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "not to be touched");
        // A second launch finds the first and hands over.
        auto second = launch_second({"p"});
        Launch out = pump_for(second);
        EXPECT_TRUE(out.flow.exit);
        EXPECT_TRUE(out.warnings.empty());
        EXPECT_EQ(received_.size(), 1u);
        first_.reset();
    }
}

TEST_F(SingleInstanceTest, AnOversizedLaunchSaysSoAndStillComesForward) {
    start_first();
    testing::internal::CaptureStderr();
    auto second = launch_second({"p", std::string(kMaxPayloadBytes, 'x')});
    Launch out = pump_for(second);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.flow.exit);
    EXPECT_NE(err.find("too long to hand to the running instance"), std::string::npos) << err;
    ASSERT_EQ(received_.size(), 1u);  // brought forward, without the arguments
    EXPECT_TRUE(received_[0].args.empty());
    EXPECT_EQ(received_[0].cwd, "");
}

TEST_F(SingleInstanceTest, PeersOfAnotherUserAreRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    start_first();
    // Let another user reach the socket at all, so only the peer check stands in the way.
    ASSERT_EQ(chmod(runtime_.c_str(), 0711), 0);
    ASSERT_EQ(chmod(socket_path().c_str(), 0666), 0);
    const std::string frame = encode_frame({1543, std::string("/w\0p", 4), ""});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path().c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(11);
        (void)send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) _exit(12);
        char b[4];
        _exit(recv(fd, b, sizeof(b), 0) <= 0 ? 0 : 13);  // closed (or reset) without an answer
    }
    int status = -1;
    ASSERT_TRUE(pump_until([&] { return waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(received_.empty());
}

}  // namespace
