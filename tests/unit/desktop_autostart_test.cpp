// Start at login: the Exec quoting, the rules over two folders (an in-memory store that can
// refuse any operation), and the real store on a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <glib.h>

#include "base/linux/files.h"
#include "desktop/autostart.h"
#include "desktop/autostart_store.h"
#include "desktop/linux/autostart_entry.h"
#include "desktop/linux/autostart_files.h"
#include "fakes.h"

namespace {

using ormel::desktop::AutostartLocation;
using ormel::desktop::AutostartService;
using ormel::desktop::AutostartEntry;
using ormel::desktop::AutostartStore;
using ormel::desktop::StoredEntry;
using Where = AutostartLocation;

// Checks start at login on Linux in three layers: the text of an entry file, the rules over a
// machine-wide and a per-user folder, and the real store on disk. The rules run over MemoryStore,
// which keeps entry files as text and can refuse chosen operations with an errno, so the service's
// decisions are tested apart from the disk. launched_argv turns an entry back into the command a
// session would start, which checks quoting by its effect. Tests create the service and call init
// before using it, then set up the folders and compare what is left.
constexpr auto kMachine = AutostartLocation::MachineWide;
constexpr auto kUser = AutostartLocation::PerUser;
constexpr const char* kFile = "com.pellimar.ormel.desktop";
// For the disk tests that call a store directly, without a service to build the entry from its
// config.
const AutostartEntry kEntry{"com.pellimar.ormel", "Ormel", "/usr/bin/ormel-desktop", {"--hidden"}};

// ---- in-memory store ----

class MemoryStore : public AutostartStore {
public:
    enum class Op { Read, Write, Remove };
    // One entry only, the service's; held as the text of its Linux entry file, so the
    // tables below can start from real entry files.
    std::map<Where, std::string> files;
    // The values are errno codes; an entry keeps refusing its operation until the map is cleared.
    std::map<std::pair<Op, Where>, int> refuse;
    // Filled before the refusal check, so refused calls show here as well.
    std::vector<std::string> names_seen;

    shell::Result<StoredEntry> read(Where where, const AutostartEntry& entry) override {
        names_seen.push_back(entry.identifier);
        if (auto it = refuse.find({Op::Read, where}); it != refuse.end()) return base::os_fail(it->second);
        auto it = files.find(where);
        // A default StoredEntry stands for no entry, which is no error.
        if (it == files.end()) return StoredEntry{};
        auto state = ormel::desktop::entry_state(it->second);
        // Text that cannot be parsed is a successful read with the state Malformed, unlike a
        // refused read. The service can thus clear away a broken per-user entry when it enables or
        // disables.
        if (!state) return StoredEntry{StoredEntry::State::Malformed, state.error().message};
        return StoredEntry{
            *state == ormel::desktop::EntryState::Enabled ? StoredEntry::State::Enabled : StoredEntry::State::Disabled,
            {}};
    }
    shell::Result<void> write(Where where, const AutostartEntry& entry) override {
        names_seen.push_back(entry.identifier);
        if (auto it = refuse.find({Op::Write, where}); it != refuse.end()) return base::os_fail(it->second);
        // Uses the program's own entry writer, and read its own parser, so a cycle through the
        // service also checks that the two agree.
        files[where] = ormel::desktop::autostart_entry(entry.name, entry.executable, entry.arguments);
        return {};
    }
    shell::Result<void> remove(Where where, const AutostartEntry& entry) override {
        names_seen.push_back(entry.identifier);
        if (auto it = refuse.find({Op::Remove, where}); it != refuse.end()) return base::os_fail(it->second);
        // Erasing a missing entry does nothing and still succeeds, as the real store does.
        files.erase(where);
        return {};
    }
};

// Returns a new value at each call, so a test can change a field, such as the identifier, without
// touching the others.
shell::AppConfig config() {
    shell::AppConfig c;
    c.identifier = "com.pellimar.ormel";
    c.product_name = "Ormel";
    return c;
}

// The service owns the store; the pointer is for setting up and looking into it while the service
// lives.
struct Fixture {
    MemoryStore* store = nullptr;
    std::unique_ptr<AutostartService> service;
};

Fixture make_service(const std::string& executable = "/usr/bin/ormel-desktop") {
    auto store = std::make_unique<MemoryStore>();
    Fixture f;
    // Must precede the move below, after which the local pointer is null.
    f.store = store.get();
    f.service = std::make_unique<AutostartService>(std::vector<std::string>{"--hidden"}, std::move(store));
    auto init = f.service->init(config(), AutostartService::ExecutablePath::Given, executable);
    // A failed init is recorded but does not stop the caller: gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(init.ok()) << (init.ok() ? "" : init.error().message);
    return f;
}

// The argument vector a session's autostart reader runs for an entry file: the Exec string
// value unescaped by the key-file rules, "%%" turned back into "%", then split as a shell does.
std::vector<std::string> launched_argv(const std::string& entry) {
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    EXPECT_TRUE(g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, &error))
        << (error ? error->message : "");
    // GLib undoes the key-file escapes here, the outer of the two layers: four backslashes in the
    // file become two, which the shell split further down turns into one.
    g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
    if (!exec) return {};
    std::string line;
    for (const char* p = exec; *p; ++p) {
        // Skips the first sign of a pair and lets the line below copy the second: "100%%/%%u"
        // becomes "100%/%u". A single sign is copied as it is.
        if (p[0] == '%' && p[1] == '%') ++p;
        line += *p;
    }
    gint argc = 0;
    gchar** argv = nullptr;
    EXPECT_TRUE(g_shell_parse_argv(line.c_str(), &argc, &argv, &error)) << line;
    // The arguments are copied into strings of their own before the array GLib allocated is freed.
    std::vector<std::string> out(argv, argv + argc);
    g_strfreev(argv);
    return out;
}

// The path differs from the one the service is given, so the rows that expect this entry to count
// also show that its command is not compared.
const std::string kEnabled = "[Desktop Entry]\nType=Application\nName=Ormel\nExec=/old/path --hidden\n";
// Appending works because kEnabled ends with a newline inside its only group, so the new key falls
// into [Desktop Entry].
const std::string kHidden = kEnabled + "Hidden=true\n";
const std::string kSwitchedOff = kEnabled + "X-GNOME-Autostart-enabled=false\n";

// ---- the entry text ----

TEST(AutostartEntry, ExecQuotingTable) {
    struct Case {
        const char* name;
        const char* path;
        const char* exec;  // the Exec line before key-file escaping
    } cases[] = {
        {"plain", "/usr/bin/ormel-desktop", R"("/usr/bin/ormel-desktop" --hidden)"},
        {"spaces", "/opt/My Apps/ormel desktop", R"("/opt/My Apps/ormel desktop" --hidden)"},
        {"double quote", "/opt/a\"b", R"("/opt/a\"b" --hidden)"},
        {"backtick and dollar", "/opt/`x`/$HOME", R"("/opt/\`x\`/\$HOME" --hidden)"},
        {"backslash", "/opt/a\\b", R"("/opt/a\\b" --hidden)"},
        {"percent", "/opt/100%/%u", R"("/opt/100%%/%%u" --hidden)"},
        {"quote and semicolon need nothing inside quotes", "/opt/it's;here", R"("/opt/it's;here" --hidden)"},
        {"newline and tab survive the key-file escaping", "/opt/a\nb\tc", "\"/opt/a\nb\tc\" --hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Within the double quotes a quote, backtick, dollar sign or backslash gets a backslash
        // before it, and a percent sign is doubled because Exec uses single ones for field codes.
        EXPECT_EQ(ormel::desktop::exec_line(c.path, {"--hidden"}), c.exec);
        // What the session runs is exactly the path and the switch.
        const auto argv = launched_argv(ormel::desktop::autostart_entry("Ormel", c.path, {"--hidden"}));
        EXPECT_EQ(argv, (std::vector<std::string>{c.path, "--hidden"}));
    }
}

// Exec quotes the path, while TryExec carries it bare, as it names a file and not a command line.
TEST(AutostartEntry, WholeFileForAPathWithSpaces) {
    EXPECT_EQ(ormel::desktop::autostart_entry("Ormel", "/opt/My Apps/ormel", {"--hidden"}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Ormel\n"
              "Exec=\"/opt/My Apps/ormel\" --hidden\n"
              "TryExec=/opt/My Apps/ormel\n"
              "X-GNOME-Autostart-enabled=true\n");
    // A backslash is doubled by the quoting and again by the key-file escaping.
    EXPECT_NE(ormel::desktop::autostart_entry("Ormel", "/a\\b", {"--hidden"}).find(R"(Exec="/a\\\\b" --hidden)"),
              std::string::npos);
}

// Either key can switch an entry off: Hidden=true or X-GNOME-Autostart-enabled=false. A missing
// group or a value that is no boolean makes the entry malformed rather than enabled or disabled.
TEST(AutostartEntry, StateTable) {
    using ormel::desktop::EntryState;
    struct Case {
        const char* name;
        std::string contents;
        std::optional<EntryState> state;  // nullopt: malformed
    } cases[] = {
        {"enabled", kEnabled, EntryState::Enabled},
        {"enabled explicitly", kEnabled + "X-GNOME-Autostart-enabled=true\nHidden=false\n", EntryState::Enabled},
        {"hidden", kHidden, EntryState::Disabled},
        {"switched off", kSwitchedOff, EntryState::Disabled},
        {"no group", "Type=Application\n", std::nullopt},
        {"other group only", "[Something Else]\nHidden=false\n", std::nullopt},
        {"not a key file", "\x01\x02 garbage", std::nullopt},
        {"hidden not a boolean", kEnabled + "Hidden=perhaps\n", std::nullopt},
        {"enabled not a boolean", kEnabled + "X-GNOME-Autostart-enabled=1x\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = ormel::desktop::entry_state(c.contents);
        ASSERT_EQ(state.ok(), c.state.has_value()) << (state.ok() ? "" : state.error().message);
        if (c.state) {
            EXPECT_EQ(*state, *c.state);
        } else {
            // The message must say what is wrong, because the service's errors for such entries
            // are checked for the same words.
            EXPECT_NE(state.error().message.find("malformed autostart entry"), std::string::npos);
        }
    }
}

// ---- the rules over two folders ----

TEST(AutostartRules, EnableDisableCycleWithRights) {
    auto f = make_service();
    // The fallback in value_or is the opposite of what is expected, here and below, so a failed
    // query cannot pass for the right answer.
    EXPECT_EQ(f.service->is_enabled().value_or(true), false);
    ASSERT_TRUE(f.service->enable().ok());
    // Stops the test if the entry is missing; the lookup by index further down would otherwise
    // insert an empty one.
    ASSERT_TRUE(f.store->files.count(kMachine));
    EXPECT_FALSE(f.store->files.count(kUser));
    EXPECT_EQ(launched_argv(f.store->files[kMachine]),
              (std::vector<std::string>{"/usr/bin/ormel-desktop", "--hidden"}));
    EXPECT_EQ(f.service->is_enabled().value_or(false), true);
    ASSERT_TRUE(f.service->disable().ok());
    EXPECT_TRUE(f.store->files.empty());
    EXPECT_EQ(f.service->is_enabled().value_or(true), false);
    // The whole cycle must use the configured identifier, since the store ignores it and would not
    // notice another one.
    for (const auto& name : f.store->names_seen) EXPECT_EQ(name, "com.pellimar.ormel");
}

// One operation from a starting state of the two folders.
TEST(AutostartRules, OperationTable) {
    using Op = MemoryStore::Op;
    enum class Action { Enable, Disable };
    // Enabling writes machine-wide first. EACCES, EPERM and EROFS lead to the per-user folder,
    // while another errno such as EIO is returned as it is. After a machine-wide write a per-user
    // entry that is disabled or malformed is removed, since it would override the new one; an
    // enabled one stays. Disabling does the reverse: it keeps a per-user entry that already
    // switches the start off and removes an enabled or malformed one.
    struct Case {
        const char* name;
        // An empty optional means no file in that folder.
        std::optional<std::string> machine, user;    // starting files
        std::map<std::pair<Op, Where>, int> refuse;  // errno per operation
        Action action;
        std::string error;  // empty: success
        // Whether a file stands in each folder afterwards; its contents show only through
        // enabled_after.
        bool machine_after, user_after;
        std::optional<bool> enabled_after;  // nullopt: is_enabled fails
    } cases[] = {
        {"enable without rights registers per user",
         {},
         {},
         {{{Op::Write, kMachine}, EACCES}},
         Action::Enable,
         "",
         false,
         true,
         true},
        {"enable on a read-only /etc registers per user",
         {},
         {},
         {{{Op::Write, kMachine}, EROFS}},
         Action::Enable,
         "",
         false,
         true,
         true},
        {"enable with EPERM registers per user",
         {},
         {},
         {{{Op::Write, kMachine}, EPERM}},
         Action::Enable,
         "",
         false,
         true,
         true},
        {"other machine-wide failure is the result",
         {},
         {},
         {{{Op::Write, kMachine}, EIO}},
         Action::Enable,
         "Input/output error (os error 5)",
         false,
         false,
         false},
        {"both folders refused",
         {},
         {},
         {{{Op::Write, kMachine}, EACCES}, {{Op::Write, kUser}, EACCES}},
         Action::Enable,
         "Permission denied (os error 13)",
         false,
         false,
         false},
        {"enable machine-wide removes a per-user hiding entry", {}, kHidden, {}, Action::Enable, "", true, false, true},
        {"enable machine-wide removes a malformed per-user entry",
         {},
         std::string("nonsense"),
         {},
         Action::Enable,
         "",
         true,
         false,
         true},
        {"enable machine-wide keeps an enabled per-user entry", {}, kEnabled, {}, Action::Enable, "", true, true, true},
        {"enable without rights overwrites a per-user switched-off entry",
         kEnabled,
         kSwitchedOff,
         {{{Op::Write, kMachine}, EACCES}},
         Action::Enable,
         "",
         true,
         true,
         true},
        {"enable without rights over a hidden machine-wide entry",
         kHidden,
         {},
         {{{Op::Write, kMachine}, EACCES}},
         Action::Enable,
         "",
         true,
         true,
         true},
        {"hiding entry that cannot be removed is reported",
         {},
         kHidden,
         {{{Op::Remove, kUser}, EACCES}},
         Action::Enable,
         "Permission denied (os error 13)",
         true,
         true,
         false},
        {"disable without rights that leaves the machine-wide entry counting is a failure",
         kEnabled,
         kEnabled,
         {{{Op::Remove, kMachine}, EACCES}},
         Action::Disable,
         "cannot remove the start at login for every user: Permission denied (os error 13)",
         true,
         false,
         true},
        {"disable without rights keeps a per-user hiding entry",
         kEnabled,
         kHidden,
         {{{Op::Remove, kMachine}, EACCES}},
         Action::Disable,
         "",
         true,
         true,
         false},
        {"disable without rights keeps a per-user switched-off entry",
         kEnabled,
         kSwitchedOff,
         {{{Op::Remove, kMachine}, EACCES}},
         Action::Disable,
         "",
         true,
         true,
         false},
        {"disable without rights removes a malformed per-user entry",
         kEnabled,
         std::string("nonsense"),
         {{{Op::Remove, kMachine}, EPERM}},
         Action::Disable,
         "cannot remove the start at login for every user: Operation not permitted (os error 1)",
         true,
         false,
         true},
        {"disable with rights removes both", kEnabled, kEnabled, {}, Action::Disable, "", false, false, false},
        {"disable with rights leaves a per-user hiding entry",
         kEnabled,
         kHidden,
         {},
         Action::Disable,
         "",
         false,
         true,
         false},
        {"disable with nothing registered", {}, {}, {}, Action::Disable, "", false, false, false},
        {"disable: other machine-wide failure stops before the per-user entry",
         kEnabled,
         kEnabled,
         {{{Op::Remove, kMachine}, EBUSY}},
         Action::Disable,
         "Device or resource busy (os error 16)",
         true,
         true,
         true},
        {"disable: per-user failure is the result",
         {},
         kEnabled,
         {{{Op::Remove, kUser}, EIO}},
         Action::Disable,
         "Input/output error (os error 5)",
         false,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make_service();
        if (c.machine) f.store->files[kMachine] = *c.machine;
        if (c.user) f.store->files[kUser] = *c.user;
        // The refusals concern only what the service does; the starting files were put straight
        // into the map.
        f.store->refuse = c.refuse;
        auto result = c.action == Action::Enable ? f.service->enable() : f.service->disable();
        // Success is compared as an empty string. Disabling adds the words about every user only
        // when it was refused the machine-wide entry and the start is still on; other failures
        // keep the plain system text.
        EXPECT_EQ(result.ok() ? std::string() : result.error().message, c.error);
        EXPECT_EQ(f.store->files.count(kMachine) == 1, c.machine_after);
        EXPECT_EQ(f.store->files.count(kUser) == 1, c.user_after);
        // Lifted so that the query sees the files left behind. In the row with the hiding entry
        // that cannot be removed it answers false, although the machine-wide file was written.
        f.store->refuse.clear();
        auto enabled = f.service->is_enabled();
        ASSERT_EQ(enabled.ok(), c.enabled_after.has_value()) << (enabled.ok() ? "" : enabled.error().message);
        if (c.enabled_after) {
            EXPECT_EQ(*enabled, *c.enabled_after);
        }
    }
}

// A per-user entry decides alone when there is one, whether it switches the start on or off; the
// machine-wide one counts only without it. A malformed or unreadable entry is an error and never
// taken for off.
TEST(AutostartRules, IsEnabledTable) {
    using Op = MemoryStore::Op;
    struct Case {
        const char* name;
        std::optional<std::string> machine, user;
        std::map<std::pair<Op, Where>, int> refuse;
        std::optional<bool> enabled;  // nullopt: error
        // Only a part of the message, since the text for a malformed entry has more in it than
        // these words.
        std::string error_part;
    } cases[] = {
        {"nothing", {}, {}, {}, false, ""},
        {"machine-wide only counts for every user", kEnabled, {}, {}, true, ""},
        {"per-user only", {}, kEnabled, {}, true, ""},
        {"an old command line still counts",
         std::string("[Desktop Entry]\nExec=/moved/away --hidden\n"),
         {},
         {},
         true,
         ""},
        {"per-user Hidden overrides machine-wide", kEnabled, kHidden, {}, false, ""},
        {"per-user switched off overrides machine-wide", kEnabled, kSwitchedOff, {}, false, ""},
        {"per-user hiding entry alone", {}, kHidden, {}, false, ""},
        {"machine-wide hidden, no per-user entry", kHidden, {}, {}, false, ""},
        {"per-user entry re-enables a hidden machine-wide one", kHidden, kEnabled, {}, true, ""},
        {"malformed per-user entry",
         kEnabled,
         std::string("[Desktop Entry]\nHidden=maybe\n"),
         {},
         std::nullopt,
         "malformed autostart entry"},
        {"malformed machine-wide entry",
         std::string("no group here\n"),
         {},
         {},
         std::nullopt,
         "malformed autostart entry"},
        {"unreadable per-user folder",
         {},
         {},
         {{{Op::Read, kUser}, EACCES}},
         std::nullopt,
         "Permission denied (os error 13)"},
        {"unreadable machine-wide folder",
         {},
         {},
         {{{Op::Read, kMachine}, EIO}},
         std::nullopt,
         "Input/output error (os error 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make_service();
        if (c.machine) f.store->files[kMachine] = *c.machine;
        if (c.user) f.store->files[kUser] = *c.user;
        f.store->refuse = c.refuse;
        auto enabled = f.service->is_enabled();
        ASSERT_EQ(enabled.ok(), c.enabled.has_value()) << (enabled.ok() ? "" : enabled.error().message);
        if (c.enabled) {
            EXPECT_EQ(*enabled, *c.enabled);
        } else {
            // On success error_part plays no role; it is looked for only where the row expects an
            // error.
            EXPECT_NE(enabled.error().message.find(c.error_part), std::string::npos) << enabled.error().message;
        }
    }
}

// Without an init that succeeded each operation must fail, as there is neither a name nor a
// command for the entry.
TEST(AutostartRules, RefusesBeforeInitAndOnABadIdentifier) {
    AutostartService service({"--hidden"}, std::make_unique<MemoryStore>());
    EXPECT_FALSE(service.is_enabled().ok());
    EXPECT_FALSE(service.enable().ok());
    EXPECT_FALSE(service.disable().ok());
    // The identifier becomes a file name, so an empty one, a parent folder or one with a slash
    // must be refused before a path is built from it.
    for (const char* id : {"", "..", "a/b"}) {
        auto c = config();
        c.identifier = id;
        EXPECT_FALSE(service.init(c, AutostartService::ExecutablePath::Given, "/usr/bin/x").ok()) << id;
    }
    // A session may start the entry from another working folder, where a relative path would lead
    // elsewhere.
    EXPECT_FALSE(service.init(config(), AutostartService::ExecutablePath::Given, "relative/path").ok());
}

TEST(AutostartRules, InitReadsTheRunningExecutable) {
    fakes::FakeApp app;
    // The third argument supplies the path of the program; this init is given no path and has to
    // ask it.
    AutostartService service({"--hidden"}, std::make_unique<MemoryStore>(), ormel::desktop::running_executable);
    ASSERT_TRUE(service.init(app).ok());
    std::error_code ec;
    // On Linux this link leads to the binary of the running process, here the test program itself.
    EXPECT_EQ(service.executable(), std::filesystem::read_symlink("/proc/self/exe", ec).string());
}

// ---- the disk ----

class TempDir {
public:
    // When the folder cannot be made the path stays empty, so tests check it before they build
    // names from it.
    TempDir() {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar* dir = g_dir_make_tmp("ormel-autostart-XXXXXX", &error);
        path = dir ? dir : "";
    }
    ~TempDir() {
        // With an error_code the removal does not throw, which matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A folder that is missing or cannot be opened gives an empty list, just like an empty folder. The
// names are sorted because the system returns them in no fixed order.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the service through enabling, overriding and disabling with real files, looking at the
// folders after each step.
TEST(AutostartDisk, ServiceOverRealFolders) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const std::string machine = tmp.path + "/etc/xdg/autostart", user = tmp.path + "/home/.config/autostart";
    AutostartService service({"--hidden"}, std::make_unique<ormel::desktop::FileAutostartStore>(machine, user));
    // The space and the dollar sign make the path depend on the quoting: unquoted, it would split
    // into two arguments.
    const std::string exe = tmp.path + "/My Programs/ormel $1";
    ASSERT_TRUE(service.init(config(), AutostartService::ExecutablePath::Given, exe).ok());

    EXPECT_EQ(service.is_enabled().value_or(true), false);  // neither folder exists yet
    ASSERT_TRUE(service.enable().ok());                     // creates the folders with parents
    EXPECT_EQ(listing(machine), std::vector<std::string>{kFile});
    EXPECT_EQ(service.is_enabled().value_or(false), true);

    std::ifstream in(machine + "/" + kFile);
    std::stringstream text;
    text << in.rdbuf();
    // Read back from disk, the entry must still start exactly this path with its switch.
    EXPECT_EQ(launched_argv(text.str()), (std::vector<std::string>{exe, "--hidden"}));
    struct stat info {};
    ASSERT_EQ(::stat((machine + "/" + kFile).c_str(), &info), 0);
    // The mask leaves only the permission bits. Other users must be able to read a machine-wide
    // entry, because their own sessions start from it.
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A per-user hiding entry wins, as the session's reader decides.
    std::filesystem::create_directories(user);
    std::ofstream(user + "/" + kFile) << kHidden;
    EXPECT_EQ(service.is_enabled().value_or(true), false);

    // Disabling removes the machine-wide entry and leaves the hiding one, which is what
    // switches it off.
    ASSERT_TRUE(service.disable().ok());
    EXPECT_TRUE(listing(machine).empty());
    EXPECT_EQ(listing(user), std::vector<std::string>{kFile});
    EXPECT_EQ(service.is_enabled().value_or(true), false);
    // With the hiding entry gone as well, the next call meets two folders without an entry.
    std::filesystem::remove(user + "/" + kFile);
    ASSERT_TRUE(service.disable().ok());  // nothing left to remove is still success
}

TEST(AutostartDisk, FailuresCarryTheSystemTextAndLeaveNothingHalfWritten) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    using ormel::desktop::FileAutostartStore;

    // A folder path through a regular file cannot be created or read.
    std::ofstream(tmp.path + "/plain-file") << "x";
    // Both paths lead through a regular file, so the system answers ENOTDIR, number 20 on Linux.
    FileAutostartStore through_file(tmp.path + "/plain-file/autostart", tmp.path + "/plain-file/user");
    auto write = through_file.write(kMachine, kEntry);
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(write.error().message, "Not a directory (os error 20)");
    auto read = through_file.read(kMachine, kEntry);  // a missing folder reads as no entry
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->state, StoredEntry::State::Absent);
    // Removing what cannot exist counts as done, in line with the read above.
    EXPECT_TRUE(through_file.remove(kMachine, kEntry).ok());

    // The entry's name taken by a folder: the rename fails and the temporary file goes.
    const std::string dir = tmp.path + "/autostart";
    // A file cannot be renamed over a folder, so the write gets as far as its last step and fails
    // there.
    std::filesystem::create_directories(dir + "/" + kFile + "/inside");
    FileAutostartStore store(dir, tmp.path + "/user");
    write = store.write(kMachine, kEntry);
    ASSERT_FALSE(write.ok());
    // The folder is the only name left, which shows that the temporary file was cleaned up.
    EXPECT_EQ(listing(dir), std::vector<std::string>{kFile});
    read = store.read(kMachine, kEntry);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "Is a directory (os error 21)");

    // Through the service the same failure is the error text of enable.
    AutostartService service({"--hidden"}, std::make_unique<FileAutostartStore>(dir, tmp.path + "/user"));
    ASSERT_TRUE(service.init(config(), AutostartService::ExecutablePath::Given, "/usr/bin/ormel-desktop").ok());
    auto enabled = service.enable();
    ASSERT_FALSE(enabled.ok());
    // Only the form of the text is checked, as the number of the failed step is left open.
    EXPECT_NE(enabled.error().message.find("(os error "), std::string::npos) << enabled.error().message;
    EXPECT_EQ(listing(dir), std::vector<std::string>{kFile});
    EXPECT_TRUE(listing(tmp.path + "/user").empty());  // not a refusal: no per-user fallback

    // An oversized file is not read as an entry.
    std::filesystem::create_directories(tmp.path + "/big");
    // 102400 bytes, more than the store is willing to read, so it answers EFBIG before any
    // parsing.
    std::ofstream(tmp.path + "/big/" + kFile) << std::string(100 * 1024, 'x');
    FileAutostartStore big(tmp.path + "/big", tmp.path + "/none");
    read = big.read(kMachine, kEntry);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().os_code.value_or(0), EFBIG);
}

TEST(AutostartDisk, MachineWideFolderFollowsXdgConfigDirs) {
    // GLib reads the variables once per process, so only check what it resolved.
    auto store = ormel::desktop::FileAutostartStore::from_environment();
    std::vector<std::string> dirs;
    for (const gchar* const* d = g_get_system_config_dirs(); d && *d; ++d) dirs.emplace_back(*d);
    EXPECT_EQ(store->machine_wide().read, ormel::desktop::machine_wide_folders(dirs).read);
    EXPECT_EQ(store->folder(kUser), std::string(g_get_user_config_dir()) + "/autostart");
}

// The session reads every folder of $XDG_CONFIG_DIRS in order; the package's purge knows
// /etc/xdg/autostart alone.
TEST(AutostartDisk, MachineWideFoldersTable) {
    // Relative and empty folders are dropped, and a trailing slash is ignored when looking for
    // duplicates: "/a", "/a/" and "/b" leave two. If nothing remains, /etc/xdg stands in. Entries
    // are written to /etc/xdg/autostart when it is among the folders, even if it is not the first,
    // and otherwise to the first one.
    struct Case {
        std::vector<std::string> dirs;
        std::vector<std::string> read;
        std::string write;
    } cases[] = {
        {{}, {"/etc/xdg/autostart"}, "/etc/xdg/autostart"},
        {{"/etc/xdg"}, {"/etc/xdg/autostart"}, "/etc/xdg/autostart"},
        {{"/etc/xdg/xdg-ubuntu", "/etc/xdg/"},
         {"/etc/xdg/xdg-ubuntu/autostart", "/etc/xdg/autostart"},
         "/etc/xdg/autostart"},
        {{"/opt/site/xdg", "/usr/share/xdg"},
         {"/opt/site/xdg/autostart", "/usr/share/xdg/autostart"},
         "/opt/site/xdg/autostart"},
        {{"relative/xdg", ""}, {"/etc/xdg/autostart"}, "/etc/xdg/autostart"},
        {{"/a", "/a/", "/b"}, {"/a/autostart", "/b/autostart"}, "/a/autostart"},
    };
    for (const auto& c : cases) {
        const auto folders = ormel::desktop::machine_wide_folders(c.dirs);
        EXPECT_EQ(folders.read, c.read) << testing::PrintToString(c.dirs);
        EXPECT_EQ(folders.write, c.write) << testing::PrintToString(c.dirs);
    }
}

// Over several machine-wide folders: the first that holds the entry is the one in force;
// enabling writes the chosen folder and clears the ones ahead of it; disabling clears all.
TEST(AutostartDisk, SeveralMachineWideFoldersAsTheSessionReadsThem) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    // The folder that is written to stands in the middle, so the test has one folder ahead of it
    // and one behind.
    const std::string first = tmp.path + "/site/autostart", system = tmp.path + "/etc/xdg/autostart",
                      last = tmp.path + "/share/autostart", user = tmp.path + "/home/autostart";
    auto make = [&] {
        // The list gives the order of reading; the second member is the folder enabling writes to.
        return std::make_unique<ormel::desktop::FileAutostartStore>(
            ormel::desktop::MachineWideFolders{{first, system, last}, system}, user);
    };
    // Writes straight to disk without the service, as an administrator or a package might.
    const auto put = [](const std::string& dir, const std::string& text) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/" + kFile) << text;
    };
    AutostartService service({"--hidden"}, make());
    ASSERT_TRUE(service.init(config(), AutostartService::ExecutablePath::Given, "/usr/bin/ormel-desktop").ok());

    put(last, kEnabled);  // seen though it is the last folder
    EXPECT_EQ(service.is_enabled().value_or(false), true);
    // The hidden entry comes first in the order, so it is in force and the enabled one in the last
    // folder no longer counts.
    put(first, kHidden);  // one ahead of it stands for it
    EXPECT_EQ(service.is_enabled().value_or(true), false);

    ASSERT_TRUE(service.enable().ok());
    // The hidden entry had to go, or it would still stand before the one just written.
    EXPECT_TRUE(listing(first).empty());
    EXPECT_EQ(listing(system), std::vector<std::string>{kFile});
    EXPECT_EQ(service.is_enabled().value_or(false), true);

    ASSERT_TRUE(service.disable().ok());
    // The entry in the last folder must go too: enabling left it alone, and once the others are
    // removed it would be the one in force.
    EXPECT_TRUE(listing(first).empty() && listing(system).empty() && listing(last).empty());
    EXPECT_EQ(service.is_enabled().value_or(true), false);
}

}  // namespace
