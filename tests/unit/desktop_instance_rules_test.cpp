// The single-instance rules over an in-memory transport: who is first, how long a second
// launch searches, what it sends and warns, and what the receiver does with a message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/instance_payload.h"
#include "desktop/single_instance.h"
#include "fakes.h"

namespace {

using namespace ormel::desktop;
using namespace std::chrono_literals;

class MemoryTransport : public InstanceTransport {
public:
    Claim claim_result = Claim::Ours;
    bool can_listen = true;
    int found_at_attempt = 1;  // 0: never
    int send_error = 0;
    std::string cwd = "/home/u", token;

    std::string claimed;
    int attempts = 0;
    std::vector<ForwardFrame> sent;
    std::function<void(const ForwardFrame&)> receiver;
    bool stopped = false, released = false;

    Claim claim(std::string_view identifier) override {
        claimed = identifier;
        return claim_result;
    }
    bool listen(std::function<void(const ForwardFrame&)> on_message) override {
        if (!can_listen) return false;
        receiver = std::move(on_message);
        return true;
    }
    [[nodiscard]] bool listening() const override { return receiver != nullptr && !stopped; }
    void stop_listening() override { stopped = true; }
    void release() override { released = true; }
    bool find_receiver() override { return ++attempts == found_at_attempt; }
    int send(const ForwardFrame& frame, std::chrono::steady_clock::time_point) override {
        sent.push_back(frame);
        return send_error;
    }
    [[nodiscard]] std::string current_directory() const override { return cwd; }
    [[nodiscard]] std::string launch_token() const override { return token; }
};

struct Run {
    MemoryTransport* transport = nullptr;
    std::unique_ptr<SingleInstanceService> service;
    std::vector<std::string> warnings;
    std::vector<std::pair<std::vector<std::string>, std::string>> received;
    shell::Service::Flow flow;
};

std::unique_ptr<Run> run(fakes::FakeApp& app, const std::function<void(MemoryTransport&)>& setup) {
    auto out = std::make_unique<Run>();
    auto transport = std::make_unique<MemoryTransport>();
    setup(*transport);
    out->transport = transport.get();
    SingleInstanceOptions options;
    options.search_attempts = 4;
    options.search_pause = 1ms;
    options.send_timeout = 300ms;
    options.diagnostics = [w = &out->warnings](std::string_view m) { w->emplace_back(m); };
    Run* r = out.get();
    out->service =
        std::make_unique<SingleInstanceService>([r](shell::App&, const std::vector<std::string>& args,
                                                    const std::string& cwd) { r->received.emplace_back(args, cwd); },
                                                std::move(transport), std::move(options));
    auto flow = out->service->init(app);
    EXPECT_TRUE(flow.ok());
    if (flow) out->flow = *flow;
    return out;
}

TEST(InstanceRules, SecondLaunchTable) {
    using Claim = InstanceTransport::Claim;
    struct Case {
        const char* name;
        std::function<void(MemoryTransport&)> setup;
        bool exits;
        int attempts, sends;
        std::vector<std::string> warnings;
        int code = 0;
    } cases[] = {
        {"first instance", [](MemoryTransport&) {}, false, 0, 0, {}},
        {"no place for the names runs alone",
         [](MemoryTransport& t) { t.claim_result = Claim::Unavailable; },
         false,
         0,
         0,
         {}},
        // Names that are there but cannot be claimed never give an unlocked first instance.
        {"unclaimable, a running instance answers",
         [](MemoryTransport& t) { t.claim_result = Claim::Failed; },
         true,
         1,
         1,
         {}},
        {"unclaimable, nobody answers",
         [](MemoryTransport& t) {
             t.claim_result = Claim::Failed;
             t.found_at_attempt = 0;
         },
         true,
         4,
         0,
         {"single_instance detected an existing instance mutex, but the target window was not found within 4ms"},
         1},
        {"found at once", [](MemoryTransport& t) { t.claim_result = Claim::Taken; }, true, 1, 1, {}},
        {"found on the last attempt",
         [](MemoryTransport& t) {
             t.claim_result = Claim::Taken;
             t.found_at_attempt = 4;
         },
         true,
         4,
         1,
         {}},
        {"never found",
         [](MemoryTransport& t) {
             t.claim_result = Claim::Taken;
             t.found_at_attempt = 0;
         },
         true,
         4,
         0,
         {"single_instance detected an existing instance mutex, but the target window was not found within 4ms"}},
        {"send fails",
         [](MemoryTransport& t) {
             t.claim_result = Claim::Taken;
             t.send_error = 110;
         },
         true,
         1,
         1,
         {"single_instance failed to forward arguments to the running instance within 300ms (error 110)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeApp app;
        app.arguments = {"/usr/bin/ormel-desktop", "--hidden", ""};
        auto r = run(app, c.setup);
        EXPECT_EQ(r->transport->claimed, "com.pellimar.ormel");
        EXPECT_EQ(r->flow.exit, c.exits);
        EXPECT_EQ(r->flow.code, c.code);
        EXPECT_EQ(r->transport->attempts, c.attempts);
        ASSERT_EQ(r->transport->sent.size(), static_cast<std::size_t>(c.sends));
        EXPECT_EQ(r->warnings, c.warnings);
        if (c.sends == 1) {
            const ForwardFrame& f = r->transport->sent[0];
            EXPECT_EQ(f.format, kPayloadFormat);
            EXPECT_EQ(f.payload, std::string("/home/u\0/usr/bin/ormel-desktop\0--hidden\0", 40));
        }
        r->service->release();
        // Only a first instance that holds the names has them to give up.
        EXPECT_EQ(r->transport->released, r->transport->claim_result == Claim::Ours);
    }
}

TEST(InstanceRules, OversizedLaunchGoesWithoutItsArgumentsAndTheTokenTravels) {
    fakes::FakeApp app;
    app.arguments = {"p", std::string(kMaxPayloadBytes, 'x')};
    auto r = run(app, [](MemoryTransport& t) {
        t.claim_result = InstanceTransport::Claim::Taken;
        t.token = "launcher-7_TIME42";
    });
    ASSERT_EQ(r->transport->sent.size(), 1u);
    EXPECT_TRUE(r->transport->sent[0].payload.empty());
    EXPECT_EQ(r->transport->sent[0].token, "launcher-7_TIME42");
}

TEST(InstanceRules, ReceiverTable) {
    struct Case {
        const char* name;
        ForwardFrame frame;
        bool called;
        std::vector<std::string> args;
        std::string cwd;
        std::vector<std::string> tokens;
    } cases[] = {
        {"current format", {1543, std::string("/w\0p\0--hidden", 13), ""}, true, {"p", "--hidden"}, "/w", {}},
        {"older format", {1542, std::string("/w|a|b\0junk", 11), ""}, true, {"a", "b"}, "/w", {}},
        {"empty payload", {1543, "", ""}, true, {}, "", {}},
        {"other format", {7, "x", ""}, false, {}, "", {}},
        {"token passed on", {1543, std::string("/w\0p", 4), "tok_1"}, true, {"p"}, "/w", {"tok_1"}},
        {"control characters are no token", {1543, std::string("/w\0p", 4), "a\nb"}, true, {"p"}, "/w", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeApp app;
        auto r = run(app, [](MemoryTransport&) {});
        ASSERT_TRUE(r->service->listening());
        r->transport->receiver(c.frame);
        ASSERT_EQ(r->received.size(), c.called ? 1u : 0u);
        if (c.called) {
            EXPECT_EQ(r->received[0].first, c.args);
            EXPECT_EQ(r->received[0].second, c.cwd);
        }
        EXPECT_EQ(app.activation_tokens, c.tokens);
    }
}

TEST(InstanceRules, ExitStopsListeningButKeepsTheNamesUntilReleased) {
    fakes::FakeApp app;
    auto r = run(app, [](MemoryTransport&) {});
    r->service->on_exit(app);
    EXPECT_TRUE(r->transport->stopped);
    EXPECT_FALSE(r->transport->released);
    r->service->release();
    EXPECT_TRUE(r->transport->released);
}

// Nobody could reach it: it gives the names up and ends with status 1, saying why.
TEST(InstanceRules, AFirstInstanceThatCannotListenEndsWithStatus1) {
    fakes::FakeApp app;
    testing::internal::CaptureStderr();
    auto r = run(app, [](MemoryTransport& t) { t.can_listen = false; });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r->flow.exit);
    EXPECT_EQ(r->flow.code, 1);
    EXPECT_FALSE(r->service->listening());
    EXPECT_TRUE(r->transport->released);
    EXPECT_NE(said.find("cannot publish this instance"), std::string::npos) << said;
}

}  // namespace
