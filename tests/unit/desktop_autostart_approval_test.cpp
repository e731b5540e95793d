// Start at login where each location carries an approval of its own (the Windows registry's
// Run and StartupApproved keys): the rules over an in-memory store of the two hives.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "desktop/autostart.h"
#include "desktop/autostart_store.h"

namespace {

using ormel::desktop::AutostartEntry;
using ormel::desktop::AutostartLocation;
using ormel::desktop::AutostartRule;
using ormel::desktop::AutostartService;
using ormel::desktop::AutostartStore;
using ormel::desktop::StoredEntry;
using Where = AutostartLocation;

// Runs the autostart service over an in-memory store with a machine-wide and a per-user hive and
// checks its answers, its error texts and what it leaves behind. A test makes a service through
// make_service, then fills the store's hives and refusals through the raw pointer in the fixture
// and calls the service. The store logs each call before deciding whether to refuse it, so the
// order of access can be compared too. Setup must come after make_service, which builds the store
// with both hives empty.
constexpr auto kMachine = Where::MachineWide;
constexpr auto kUser = Where::PerUser;

// The codes are 32-bit values with the top bit set, read as signed: 0x80070002 less 2^32 is
// -2147024894. The expected error texts below show them in this form.
constexpr int kNotFound = -2147024894;  // 0x80070002
constexpr int kDenied = -2147024891;    // 0x80070005
constexpr int kBusy = -2147024726;      // 0x800700AA

// The last argument is true for kDenied alone. The tables expect the service to go on to the
// per-user hive for that code, and to stop with the error for the other two.
base::Error status(int code) { return base::os_error(code, "status", code == kDenied); }

// Each hive: its Run value (absent, a string, or of the wrong type) and its approval, which
// the store's write sets to "approved" only where the approval key exists.
class HiveStore : public AutostartStore {
public:
    enum class Op { Read, Approved, Write, Remove };
    enum class Run { Absent, String, Binary };
    struct Hive {
        Run run = Run::Absent;
        std::optional<bool> approval;  // nullopt: no approval key
    };
    std::map<Where, Hive> hives{{kMachine, {}}, {kUser, {}}};
    // An entry makes each such operation on that hive fail with the code until the map is cleared.
    std::map<std::pair<Op, Where>, int> refuse;
    // Calls in the order they came, refused ones included.
    std::vector<std::pair<Op, Where>> calls;

    // Under this rule a value in either hive is enough to register, but an approval turned off in
    // either one switches the start off.
    [[nodiscard]] AutostartRule rule() const override { return AutostartRule::ApprovedEverywhere; }
    shell::Result<bool> approved(Where where, const AutostartEntry& /*entry*/) override {
        // The step comes first in each operation, so a refused call is logged and returns before
        // it reads or changes the hive.
        TRY(step(Op::Approved, where));
        // A hive without an approval key counts as approved.
        return hives[where].approval.value_or(true);
    }
    shell::Result<StoredEntry> read(Where where, const AutostartEntry& /*entry*/) override {
        TRY(step(Op::Read, where));
        switch (hives[where].run) {
            case Run::Absent:
                return StoredEntry{};
            case Run::String:
                return StoredEntry{StoredEntry::State::Enabled, {}};
            case Run::Binary:
                // A value of the wrong type is a successful read with the state Malformed, not a
                // failed one; it is the service that turns it into an error.
                return StoredEntry{StoredEntry::State::Malformed, "not a string"};
        }
        return StoredEntry{};
    }
    shell::Result<void> write(Where where, const AutostartEntry& /*entry*/) override {
        TRY(step(Op::Write, where));
        hives[where].run = Run::String;
        if (hives[where].approval) hives[where].approval = true;
        return {};
    }
    shell::Result<void> remove(Where where, const AutostartEntry& /*entry*/) override {
        TRY(step(Op::Remove, where));
        // Only the Run value goes, the approval stays. A user hive with its approval off therefore
        // still switches off a machine-wide value after the user's own value is removed.
        hives[where].run = Run::Absent;
        return {};
    }

private:
    shell::Result<void> step(Op op, Where where) {
        calls.emplace_back(op, where);
        if (auto it = refuse.find({op, where}); it != refuse.end()) return shell::unexpected(status(it->second));
        return {};
    }
};

using Op = HiveStore::Op;
using RunValue = HiveStore::Run;

// The store pointer is borrowed: the service owns the store, so it is good only while the service
// lives.
struct Fixture {
    HiveStore* store = nullptr;
    std::unique_ptr<AutostartService> service;
};

Fixture make_service() {
    auto store = std::make_unique<HiveStore>();
    Fixture f;
    // Taken before the move, which leaves the local pointer empty; the store itself stays at the
    // same address.
    f.store = store.get();
    f.service = std::make_unique<AutostartService>(std::vector<std::string>{"--hidden"}, std::move(store));
    shell::AppConfig config;
    config.identifier = "com.pellimar.ormel";
    config.product_name = "Ormel";
    auto init =
        f.service->init(config, AutostartService::ExecutablePath::Given, "C:\\Program Files\\Ormel\\ormel-desktop.exe");
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
    // returns a Fixture.
    EXPECT_TRUE(init.ok()) << (init.ok() ? "" : init.error().message);
    return f;
}

// The rows show how far the service looks. With a machine-wide value the user's value is not read,
// but both approvals are asked. With no value in either hive no approval is asked, and a
// machine-wide approval that is off ends the search before the user's.
TEST(AutostartApproval, IsEnabledTable) {
    struct Case {
        const char* name;
        HiveStore::Hive machine, user;
        std::map<std::pair<Op, Where>, int> refuse;
        std::optional<bool> enabled;  // nullopt: error
        // Left empty where the order of access is not checked.
        std::vector<std::pair<Op, Where>> calls;
    } cases[] = {
        {"nothing anywhere", {}, {}, {}, false, {{Op::Read, kMachine}, {Op::Read, kUser}}},
        {"machine-wide only counts for every user",
         {RunValue::String, {}},
         {},
         {},
         true,
         {{Op::Read, kMachine}, {Op::Approved, kMachine}, {Op::Approved, kUser}}},
        {"per-user only", {}, {RunValue::String, {}}, {}, true, {}},
        {"per-user approval turned off", {}, {RunValue::String, false}, {}, false, {}},
        {"machine-wide approval turns off a per-user entry",
         {RunValue::Absent, false},
         {RunValue::String, true},
         {},
         false,
         {{Op::Read, kMachine}, {Op::Read, kUser}, {Op::Approved, kMachine}}},
        {"approvals without an entry", {RunValue::Absent, true}, {RunValue::Absent, true}, {}, false, {}},
        {"a value of the wrong type", {RunValue::Binary, {}}, {RunValue::String, {}}, {}, std::nullopt, {}},
        {"machine-wide key unreadable", {}, {}, {{{Op::Read, kMachine}, kDenied}}, std::nullopt, {}},
        {"approval unreadable", {RunValue::String, {}}, {}, {{{Op::Approved, kUser}, kBusy}}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make_service();
        f.store->hives = {{kMachine, c.machine}, {kUser, c.user}};
        f.store->refuse = c.refuse;
        auto enabled = f.service->is_enabled();
        // Whether the call succeeds is settled first, so the value is only opened when there is
        // one.
        ASSERT_EQ(enabled.ok(), c.enabled.has_value()) << (enabled.ok() ? "" : enabled.error().message);
        if (c.enabled) {
            EXPECT_EQ(*enabled, *c.enabled);
        }
        if (!c.calls.empty()) {
            // The log is compared whole and also covers make_service, so a row with calls shows
            // too that init touches neither hive.
            EXPECT_EQ(f.store->calls, c.calls);
        }
    }
}

TEST(AutostartApproval, OperationTable) {
    enum class Action { Enable, Disable };
    // Enabling tries the machine-wide hive first and turns to the user's only on kDenied; with
    // kBusy or kNotFound neither hive gets a value. Disabling after kDenied still removes the
    // user's value and then fails only if the start is still on. With the user's approval off it
    // is not, so that row succeeds though the machine-wide value stays.
    struct Case {
        const char* name;
        HiveStore::Hive machine, user;
        std::map<std::pair<Op, Where>, int> refuse;
        Action action;
        std::string error;  // empty: success
        RunValue machine_after, user_after;
        std::optional<bool> enabled_after;
    } cases[] = {
        {"enable with rights registers machine-wide",
         {},
         {},
         {},
         Action::Enable,
         "",
         RunValue::String,
         RunValue::Absent,
         true},
        {"enable without rights registers per user",
         {},
         {},
         {{{Op::Write, kMachine}, kDenied}},
         Action::Enable,
         "",
         RunValue::Absent,
         RunValue::String,
         true},
        {"another machine-wide failure is the result",
         {},
         {},
         {{{Op::Write, kMachine}, kBusy}},
         Action::Enable,
         "status (os error -2147024726)",
         RunValue::Absent,
         RunValue::Absent,
         false},
        {"a missing key is no access refusal",
         {},
         {},
         {{{Op::Write, kMachine}, kNotFound}},
         Action::Enable,
         "status (os error -2147024894)",
         RunValue::Absent,
         RunValue::Absent,
         false},
        {"enable approves where it registers",
         {RunValue::Absent, false},
         {},
         {},
         Action::Enable,
         "",
         RunValue::String,
         RunValue::Absent,
         true},
        {"another hive's refusal stays",
         {},
         {RunValue::Absent, false},
         {},
         Action::Enable,
         "",
         RunValue::String,
         RunValue::Absent,
         false},
        {"disable with rights removes both",
         {RunValue::String, {}},
         {RunValue::String, {}},
         {},
         Action::Disable,
         "",
         RunValue::Absent,
         RunValue::Absent,
         false},
        {"disable without rights removes the per-user value; the machine-wide one still counts: a failure",
         {RunValue::String, {}},
         {RunValue::String, {}},
         {{{Op::Remove, kMachine}, kDenied}},
         Action::Disable,
         "cannot remove the start at login for every user: status (os error -2147024891)",
         RunValue::String,
         RunValue::Absent,
         true},
        {"disable without rights where the user's approval is off: off as asked",
         {RunValue::String, {}},
         {RunValue::String, false},
         {{{Op::Remove, kMachine}, kDenied}},
         Action::Disable,
         "",
         RunValue::String,
         RunValue::Absent,
         false},
        {"disable removes a per-user value whose approval is off",
         {},
         {RunValue::String, false},
         {},
         Action::Disable,
         "",
         RunValue::Absent,
         RunValue::Absent,
         false},
        {"disable: another machine-wide failure stops before the per-user value",
         {RunValue::String, {}},
         {RunValue::String, {}},
         {{{Op::Remove, kMachine}, kBusy}},
         Action::Disable,
         "status (os error -2147024726)",
         RunValue::String,
         RunValue::String,
         true},
        {"disable: the per-user failure is the result",
         {},
         {RunValue::String, {}},
         {{{Op::Remove, kUser}, kBusy}},
         Action::Disable,
         "status (os error -2147024726)",
         RunValue::Absent,
         RunValue::String,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make_service();
        f.store->hives = {{kMachine, c.machine}, {kUser, c.user}};
        f.store->refuse = c.refuse;
        auto result = c.action == Action::Enable ? f.service->enable() : f.service->disable();
        // A success turns into the empty string, so one comparison checks both the outcome and the
        // full text.
        EXPECT_EQ(result.ok() ? std::string() : result.error().message, c.error);
        EXPECT_EQ(f.store->hives[kMachine].run, c.machine_after);
        EXPECT_EQ(f.store->hives[kUser].run, c.user_after);
        // The refusals are lifted before asking again, so the answer reflects what the operation
        // left and not the injected failure.
        f.store->refuse.clear();
        auto enabled = f.service->is_enabled();
        ASSERT_EQ(enabled.ok(), c.enabled_after.has_value()) << (enabled.ok() ? "" : enabled.error().message);
        if (c.enabled_after) {
            EXPECT_EQ(*enabled, *c.enabled_after);
        }
    }
}

// Init takes a drive letter followed by either slash, a network share or a path from the root.
// "C:name" is refused because Windows resolves it against the drive's current folder, and three
// leading backslashes because no server name follows the first two.
TEST(AutostartApproval, WindowsExecutablePathsAreAbsolute) {
    shell::AppConfig config;
    config.identifier = "com.pellimar.ormel";
    config.product_name = "Ormel";
    struct Case {
        const char* path;
        bool accepted;
    } cases[] = {{"C:\\Program Files\\Ormel\\ormel-desktop.exe", true},
                 {"d:/ormel/ormel-desktop.exe", true},
                 {"\\\\server\\share\\ormel-desktop.exe", true},
                 {"/usr/bin/ormel-desktop", true},
                 {"C:ormel-desktop.exe", false},
                 {"ormel\\ormel-desktop.exe", false},
                 {"\\\\\\x", false},
                 {"", false}};
    for (const auto& c : cases) {
        // A new service for each path, so an accepted init cannot carry over to the next row.
        AutostartService service({"--hidden"}, std::make_unique<HiveStore>());
        EXPECT_EQ(service.init(config, AutostartService::ExecutablePath::Given, c.path).ok(), c.accepted) << c.path;
    }
}

}  // namespace
