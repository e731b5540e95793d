/*
 * Follows a window's saved geometry from text to screen and back. The first tests pin the file
 * format and its strict reader, the next the plan that turns a record and the connected monitors
 * into ordered steps, then the refresh that reads a live window into a record. The last part runs
 * WindowStateService over real files: init loads the records, on_window_created restores or
 * records a window, on_window_event follows it, and on_exit refreshes and writes. Services started
 * in one test share the fixture's FakeApp, whose log shows which window operations were called and
 * in what order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/linux/text_store_files.h"
#include "desktop/window_state.h"
#include "desktop/window_state_file.h"
#include "desktop/window_state_restore.h"
#include "fakes.h"

namespace {

using ormel::desktop::FileTextStore;
using ormel::desktop::kDefaultWindowRecord;
using ormel::desktop::parse_window_state;
using ormel::desktop::plan_restore;
using ormel::desktop::RestoreStep;
using ormel::desktop::serialize_window_state;
using ormel::desktop::WindowRecord;
using ormel::desktop::WindowStateMap;
using ormel::desktop::WindowStateService;
using ::testing::ElementsAre;
using Kind = RestoreStep::Kind;

namespace fs = std::filesystem;

// Size and position fit inside a 1920 x 1080 monitor at the origin, so restoring this record
// neither cuts the size nor skips the move. The pairs x, y and prev_x, prev_y differ so that a
// test can tell which one was used.
constexpr WindowRecord kSaved{.width = 1200,
                              .height = 800,
                              .x = 100,
                              .y = 50,
                              .prev_x = 10,
                              .prev_y = 20,
                              .maximized = false,
                              .visible = true,
                              .decorated = true,
                              .fullscreen = false};

// The written form of kSaved, byte for byte and without a final newline. The two must be changed
// together, because tests compare files with this text and records with kSaved.
constexpr const char* kSavedText = R"({
  "main": {
    "width": 1200,
    "height": 800,
    "x": 100,
    "y": 50,
    "prev_x": 10,
    "prev_y": 20,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// ---- the file's text ----

TEST(WindowStateFile, WritesTheExactLayout) {
    EXPECT_EQ(serialize_window_state({}), "{}");
    EXPECT_EQ(serialize_window_state({{"main", kSaved}}), kSavedText);

    // Both ends of the number ranges: width is unsigned 32-bit, the positions signed. The lowest
    // int is written as a subtraction because 2147483648 does not itself fit an int.
    WindowRecord other{.width = 4294967295u,
                       .height = 1,
                       .x = -2147483647 - 1,
                       .y = -5,
                       .prev_x = 2147483647,
                       .prev_y = 0,
                       .maximized = true,
                       .visible = false,
                       .decorated = false,
                       .fullscreen = true};
    const std::string two = serialize_window_state({{"main", kSaved}, {"a\"b", other}});
    EXPECT_EQ(two.rfind("{\n  \"a\\\"b\": {\n    \"width\": 4294967295,\n", 0), 0u);  // sorted, escaped
    EXPECT_NE(two.find("},\n  \"main\": {\n"), std::string::npos);
    EXPECT_NE(two.back(), '\n');
    auto back = parse_window_state(two);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at("a\"b"), other);
    EXPECT_EQ(back->at("main"), kSaved);
}

TEST(WindowStateFile, ReaderRules) {
    // The members without their braces, so that a case can add others around them or wrap them in
    // its own object.
    const std::string ten = R"("width": 1200, "height": 800, "x": 100, "y": 50, "prev_x": 10, "prev_y": 20,
        "maximized": false, "visible": true, "decorated": true, "fullscreen": false)";
    // Swaps one fragment of the sound record, for example "width": 1200 for "width": -1. The
    // fragment must occur in ten exactly as spelled, since replace throws when find returns npos.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string t = ten;
        t.replace(t.find(from), from.size(), to);
        return R"({"main": {)" + t + "}}";
    };
    struct Case {
        const char* name;
        std::string text;
        std::optional<WindowStateMap> expected;
    };
    // The reader takes all or nothing: a fault anywhere gives nullopt for the whole text, which is
    // not the same as the empty map that {} gives. The array form lists the ten values in the
    // order of the written members and takes neither nine nor eleven. For the bad record beside a
    // good one, kSavedText + 1 skips the opening brace so that the sound main record follows the
    // empty one, and is still lost with it. The oversized text is otherwise valid, so its 1048576
    // added spaces are the only reason to refuse it.
    const std::vector<Case> cases = {
        {"empty object", "{}", WindowStateMap{}},
        {"written layout", kSavedText, WindowStateMap{{"main", kSaved}}},
        {"any whitespace", "\t\r\n {\"main\"\n:\t{" + ten + "}\r\n}\n ", WindowStateMap{{"main", kSaved}}},
        {"extra members ignored", R"({"main": {"zoom": [1, {"a": 2}], )" + ten + R"(, "title": "x"}})",
         WindowStateMap{{"main", kSaved}}},
        {"array form", R"({"main": [1200, 800, 100, 50, 10, 20, false, true, true, false]})",
         WindowStateMap{{"main", kSaved}}},
        {"extreme values",
         with(R"("width": 1200, "height": 800, "x": 100)", R"("width": 4294967295, "height": 0, "x": -2147483648)"),
         WindowStateMap{
             {"main",
              WindowRecord{
                  .width = 4294967295u, .height = 0, .x = -2147483647 - 1, .y = 50, .prev_x = 10, .prev_y = 20}}}},
        {"missing fullscreen", with(R"(, "fullscreen": false)", ""), std::nullopt},
        {"negative width", with(R"("width": 1200)", R"("width": -1)"), std::nullopt},
        {"width above 32 bits", with(R"("width": 1200)", R"("width": 4294967296)"), std::nullopt},
        {"x below 32 bits", with(R"("x": 100)", R"("x": -2147483649)"), std::nullopt},
        {"fractional number", with(R"("width": 1200)", R"("width": 1200.0)"), std::nullopt},
        {"exponent", with(R"("width": 1200)", R"("width": 12e2)"), std::nullopt},
        {"number as text", with(R"("width": 1200)", R"("width": "1200")"), std::nullopt},
        {"boolean as number", with(R"("visible": true)", R"("visible": 1)"), std::nullopt},
        {"array of nine", R"({"main": [1200, 800, 100, 50, 10, 20, false, true, true]})", std::nullopt},
        {"array of eleven", R"({"main": [1200, 800, 100, 50, 10, 20, false, true, true, false, 0]})", std::nullopt},
        {"array with a wrong type", R"({"main": [1200, 800, 100, 50, 10, 20, 0, true, true, false]})", std::nullopt},
        {"one bad record spoils all", std::string(R"({"other": {}, )") + (kSavedText + 1), std::nullopt},
        {"trailing garbage", std::string(kSavedText) + "x", std::nullopt},
        {"second object", std::string(kSavedText) + "{}", std::nullopt},
        {"top level array", "[]", std::nullopt},
        {"record is a string", R"({"main": "big"})", std::nullopt},
        {"empty text", "", std::nullopt},
        {"arbitrary bytes", std::string("\xff\xfe\x00{", 4), std::nullopt},
        {"comment", std::string("// hi\n") + kSavedText, std::nullopt},
        {"larger than the cap", "{\"main\": {" + ten + "}" + std::string(1u << 20, ' ') + "}", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_window_state(c.text), c.expected) << c.name;
}

// ---- the restore plan ----

RestoreStep step(Kind kind) {
    // The builders here fill in only the field that belongs to their kind and leave the rest at
    // the defaults.
    RestoreStep s;
    s.kind = kind;
    return s;
}
RestoreStep flag(Kind kind, bool value) {
    RestoreStep s = step(kind);
    s.flag = value;
    return s;
}
RestoreStep move(int x, int y) {
    RestoreStep s = step(Kind::Move);
    s.position = {x, y};
    return s;
}
RestoreStep resize(unsigned w, unsigned h) {
    RestoreStep s = step(Kind::Resize);
    s.size = {w, h};
    return s;
}

TEST(WindowStateRestorePlan, MovesOnlyOntoConnectedMonitors) {
    const shell::Monitor primary{{0, 0}, {1920, 1080}};
    // The two monitors share the edge at x = 0: primary covers columns 0 to 1919, left covers
    // -1280 to -1.
    const shell::Monitor left{{-1280, 0}, {1280, 1024}};
    struct Case {
        const char* name;
        WindowRecord record;
        std::vector<shell::Monitor> monitors;
        std::vector<RestoreStep> expected;
    };
    // Adds the steps that frame each plan: decorations first, show and focus last, the latter two
    // only for a visible record. Showing at the end means that the window appears once its place
    // and size are set.
    const auto tail = [](std::vector<RestoreStep> middle, bool visible = true) {
        std::vector<RestoreStep> all = {flag(Kind::SetDecorations, true)};
        all.insert(all.end(), middle.begin(), middle.end());
        if (visible) {
            all.push_back(step(Kind::Show));
            all.push_back(step(Kind::Focus));
        }
        return all;
    };
    // A move is planned for each monitor the rectangle overlaps, with the right and bottom edges
    // not counted. At x = -400 and width 800 the window covers -400 to 399 and meets both
    // monitors, so two equal moves; at x = 1920 it starts one column past the last and gets none.
    // At -99 with size 100 a single pixel overlaps, which is enough. In the last case x plus width
    // is 6442450942, beyond 32 bits, and still no overlap may be found, while the width is cut to
    // 1920.
    const std::vector<Case> cases = {
        {"on the primary monitor",
         kSaved,
         {primary},
         tail({move(100, 50), resize(1200, 800), step(Kind::KeepInWorkArea), flag(Kind::SetFullscreen, false)})},
        {"on no monitor: size but no move",
         WindowRecord{.width = 800, .height = 600, .x = 5000, .y = 5000},
         {primary, left},
         tail({resize(800, 600), step(Kind::KeepInWorkArea), flag(Kind::SetFullscreen, false)})},
        {"negative coordinates on the left monitor",
         WindowRecord{.width = 800, .height = 600, .x = -1000, .y = 100},
         {primary, left},
         tail({move(-1000, 100), resize(800, 600), step(Kind::KeepInWorkArea), flag(Kind::SetFullscreen, false)})},
        {"straddling two monitors: one move per monitor",
         WindowRecord{.width = 800, .height = 600, .x = -400, .y = 100},
         {primary, left},
         tail({move(-400, 100), move(-400, 100), resize(800, 600), step(Kind::KeepInWorkArea),
               flag(Kind::SetFullscreen, false)})},
        {"only the far corner inside",
         WindowRecord{.width = 100, .height = 100, .x = -99, .y = -99},
         {primary},
         tail({move(-99, -99), resize(100, 100), step(Kind::KeepInWorkArea), flag(Kind::SetFullscreen, false)})},
        {"right and bottom edges are outside",
         WindowRecord{.width = 100, .height = 100, .x = 1920, .y = 0},
         {primary},
         tail({resize(100, 100), step(Kind::KeepInWorkArea), flag(Kind::SetFullscreen, false)})},
        {"maximized: the frame underneath goes where it was",
         WindowRecord{.width = 1920, .height = 1050, .x = 0, .y = 0, .prev_x = 200, .prev_y = 150, .maximized = true},
         {primary},
         tail({move(200, 150), resize(1920, 1050), step(Kind::KeepInWorkArea), step(Kind::Maximize),
               flag(Kind::SetFullscreen, false)})},
        {"hidden and fullscreen, no monitors listed",
         WindowRecord{.width = 640, .height = 480, .visible = false, .fullscreen = true},
         {},
         tail({resize(640, 480), step(Kind::KeepInWorkArea), flag(Kind::SetFullscreen, true)}, /*visible=*/false)},
        {"rectangle near the 32-bit edge does not wrap",
         WindowRecord{.width = 4294967295u, .height = 10, .x = 2147483647, .y = 0},
         {primary},
         tail({resize(1920, 10), step(Kind::KeepInWorkArea), flag(Kind::SetFullscreen, false)})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_restore(c.record, c.monitors), c.expected) << c.name;
        // Where the compositor places windows, the same plan without its moves and fitting.
        std::vector<RestoreStep> unmoved = c.expected;
        std::erase_if(unmoved,
                      [](const RestoreStep& s) { return s.kind == Kind::Move || s.kind == Kind::KeepInWorkArea; });
        EXPECT_EQ(plan_restore(c.record, c.monitors, ormel::desktop::Placement::Compositor), unmoved) << c.name;
    }

    const auto undecorated = plan_restore(WindowRecord{.width = 1, .height = 1, .decorated = false}, {});
    EXPECT_EQ(undecorated.front(), flag(Kind::SetDecorations, false));
}

// The engine cannot draw a page of 32767 x 32767: the web process crashes on every load.
TEST(WindowStateRestorePlan, CutsTheSizeToTheLargestWorkArea) {
    // A 1920 x 1080 monitor with a 30-pixel panel, and a smaller one whose work area is unknown.
    const shell::Monitor panelled{{0, 0}, {1920, 1080}, {0, 30}, {1920, 1050}};
    const shell::Monitor small{{-1280, 0}, {1280, 1024}};
    const shell::Monitor wide_and_low{{1920, 0}, {2560, 600}, {1920, 0}, {2560, 600}};
    struct Case {
        const char* name;
        WindowRecord record;
        std::vector<shell::Monitor> monitors;
        shell::PhysicalSize expected;
    };
    // Each side is cut by itself, so 800 x 5000 becomes 800 x 1050 and the width is left alone.
    // The limit comes from the monitor whose work area has the most pixels: 1920 x 1050 is
    // 2016000, against 1536000 for 2560 x 600 and 1310720 for 1280 x 1024. With no monitor to
    // measure, each side stops at 16384.
    const std::vector<Case> cases = {
        {"32767 x 32767", {.width = 32767, .height = 32767}, {small, panelled}, {1920, 1050}},
        {"40000 x 40000, maximized", {.width = 40000, .height = 40000, .maximized = true}, {panelled}, {1920, 1050}},
        {"only one side too large", {.width = 800, .height = 5000}, {panelled}, {800, 1050}},
        {"fits: untouched", {.width = 1920, .height = 1050}, {panelled}, {1920, 1050}},
        {"unknown work area: the full area", {.width = 32767, .height = 32767}, {small}, {1280, 1024}},
        {"the largest area wins, not the widest",
         {.width = 32767, .height = 32767},
         {wide_and_low, panelled},
         {1920, 1050}},
        {"no monitor listed: the fixed ceiling", {.width = 32767, .height = 40000}, {}, {16384, 16384}},
        {"no monitor listed, within the ceiling", {.width = 1200, .height = 16384}, {}, {1200, 16384}},
    };
    for (const Case& c : cases) {
        const auto steps = plan_restore(c.record, c.monitors);
        const auto resized =
            std::find_if(steps.begin(), steps.end(), [](const RestoreStep& s) { return s.kind == Kind::Resize; });
        ASSERT_NE(resized, steps.end()) << c.name;
        EXPECT_EQ(resized->size, c.expected) << c.name;
    }
}

TEST(WindowStateRefresh, KeepsGeometryUnderMaximizedOrMinimizedWindows) {
    fakes::FakeWindow window("main", nullptr);
    window.size = {1000, 700};
    window.position = {30, 40};
    // The same record goes through every refresh below, so each step starts from what the one
    // before left in it.
    WindowRecord r = kSaved;

    // The window reports 1000 x 700 at 30, 40, yet only the flag may change: that geometry belongs
    // to the maximized window and would overwrite the size to return to.
    window.maximized = true;
    ASSERT_TRUE(ormel::desktop::refresh_record(window, r));
    EXPECT_EQ(r, (WindowRecord{
                     .width = 1200, .height = 800, .x = 100, .y = 50, .prev_x = 10, .prev_y = 20, .maximized = true}));

    window.maximized = false;
    window.minimized = true;
    window.visible = false;
    ASSERT_TRUE(ormel::desktop::refresh_record(window, r));
    EXPECT_EQ(r.width, 1200u);
    EXPECT_FALSE(r.maximized);
    EXPECT_FALSE(r.visible);

    window.minimized = false;
    window.size = {0, 700};  // a zero size keeps the old one
    ASSERT_TRUE(ormel::desktop::refresh_record(window, r));
    EXPECT_EQ(r.width, 1200u);
    // No longer minimized or maximized, so the position is taken even though the size was refused.
    EXPECT_EQ(r.x, 30);
    EXPECT_EQ(r.prev_x, 10);  // moves set prev, refreshes never

    // Full screen: the flag is taken, the screen's geometry is not.
    window.fullscreen = true;
    window.size = {1920, 1080};
    window.position = {0, 0};
    ASSERT_TRUE(ormel::desktop::refresh_record(window, r));
    EXPECT_TRUE(r.fullscreen);
    // The height is still 800, which shows that the zero width above made the refresh drop the 700
    // beside it as well.
    EXPECT_EQ(std::tie(r.width, r.height, r.x, r.y), std::make_tuple(1200u, 800u, 30, 40));
    window.fullscreen = false;
    window.position = {30, 40};

    // Never more than the largest work area; a window whose monitors cannot be listed keeps
    // its size uncut.
    window.size = {40000, 40000};
    ASSERT_TRUE(ormel::desktop::refresh_record(window, r));
    EXPECT_EQ(std::tie(r.width, r.height), std::make_tuple(1920u, 1080u));
    window.failing = {"monitors"};
    window.size = {2000, 700};
    // With no list of monitors there is no limit to apply, and this failing query does not fail
    // the refresh; 2000 is wider than the 1920 used a moment ago.
    ASSERT_TRUE(ormel::desktop::refresh_record(window, r));
    EXPECT_EQ(r.width, 2000u);

    window.failing = {"is_visible"};
    window.fullscreen = true;
    window.position = {1, 1};
    // This query does fail the refresh, and the record is left half updated because fields are
    // stored as they are read. That is why the result matters to whoever saves the record.
    EXPECT_FALSE(ormel::desktop::refresh_record(window, r));
    EXPECT_TRUE(r.fullscreen);  // stored before the failing query
    EXPECT_EQ(r.x, 30);         // not reached
}

// ---- the service over real files ----

shell::WindowEvent moved(int x, int y) {
    // An event only carries numbers and does not change the FakeWindow, so a test that needs both
    // to agree sets the window's fields itself.
    shell::WindowEvent e;
    e.kind = shell::WindowEvent::Kind::Moved;
    e.position = {x, y};
    return e;
}
shell::WindowEvent resized(unsigned w, unsigned h) {
    shell::WindowEvent e;
    e.kind = shell::WindowEvent::Kind::Resized;
    e.size = {w, h};
    return e;
}
shell::WindowEvent close_requested() {
    shell::WindowEvent e;
    e.kind = shell::WindowEvent::Kind::CloseRequested;
    return e;
}

class WindowStateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_autofree char* dir = g_dir_make_tmp("ormel-window-state-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        config_ = dir;
    }
    void TearDown() override { fs::remove_all(config_); }

    std::string folder() const { return config_ + "/" + app_.config().identifier; }
    std::string file() const { return folder() + "/.window-state.json"; }
    void write_file(const std::string& text) const {
        // An ofstream creates the file but not its folder, and a new configuration folder is
        // empty.
        fs::create_directories(folder());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string read_file() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Each call loads the file anew into a service of its own, so write_file must come first.
    // Records belong to the service, while windows and log belong to app_ and carry over, hence
    // the clearing of the log before a later start is checked.
    std::unique_ptr<WindowStateService> start() {
        auto service = std::make_unique<WindowStateService>(
            std::make_unique<FileTextStore>(app_.config().identifier, ormel::desktop::kWindowStateFile, config_));
        auto flow = service->init(app_);
        EXPECT_TRUE(flow && !flow->exit);
        return service;
    }
    // What the shell does: create the window, then let the services see it.
    fakes::FakeWindow& create(WindowStateService& service, bool visible = true) {
        fakes::FakeWindow& w = app_.add_window("main");
        // Set before the service sees the window, because the service reads the flag when it makes
        // a first record.
        w.visible = visible;
        service.on_window_created(app_, w);
        return w;
    }

    std::string config_;
    fakes::FakeApp app_;
};

TEST_F(WindowStateServiceTest, FirstStartShowsHiddenWindowAndSavesOneRecord) {
    auto service = start();
    fakes::FakeWindow& w = create(*service, /*visible=*/false);  // started with --hidden
    EXPECT_THAT(app_.log.entries, ElementsAre("main.show", "main.focus"));
    // Read before the window was shown, hence not visible; the refresh on exit finds it shown and
    // writes visible as true.
    EXPECT_EQ(service->records().at("main"), (WindowRecord{.width = 1200, .height = 800, .visible = false}));

    w.position = {70, 80};
    // What a save killed before its rename leaves behind; other files are not ours to remove.
    ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
    std::ofstream(folder() + "/.window-state.json.Ab12Cd") << "{\"main\"";
    std::ofstream(folder() + "/notes.txt") << "keep";
    service->on_exit(app_);
    EXPECT_EQ(read_file(), serialize_window_state({{"main", {.width = 1200, .height = 800, .x = 70, .y = 80}}}));
    // The temporary file was renamed over the file, and the earlier leftover is gone.
    EXPECT_FALSE(fs::exists(folder() + "/.window-state.json.Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder() + "/notes.txt"));
    fs::remove(folder() + "/notes.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator{}), 1);
    struct stat st {};
    ASSERT_EQ(stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WindowStateServiceTest, UnusableFilesBehaveLikeNoFile) {
    // Four ways to have no usable record: none in the map, one of size 0 x 0 in the array form, a
    // trailing comma, and bytes that are not JSON. Each must lead to the first-start behaviour,
    // with no geometry steps.
    for (const std::string& text :
         {std::string("{}"), std::string("{\"main\": ") + "[0,0,0,0,0,0,false,true,true,false]}",
          std::string(kSavedText) + ",", std::string("\x89PNG\r\n", 6)}) {
        write_file(text);
        auto service = start();
        app_.log.entries.clear();
        create(*service, /*visible=*/false);
        EXPECT_THAT(app_.log.entries, ElementsAre("main.show", "main.focus")) << text;
        EXPECT_EQ(service->records().size(), 1u);
    }
}

TEST_F(WindowStateServiceTest, RestoresSavedMaximizedWindow) {
    write_file(serialize_window_state(
        {{"main", {.width = 1500, .height = 900, .x = 0, .y = 0, .prev_x = 300, .prev_y = 200, .maximized = true}}}));
    auto service = start();
    fakes::FakeWindow& w = create(*service, /*visible=*/false);
    // The position asked for is 300,200, the prev pair, and not the 0,0 of the maximized frame.
    // Moving and sizing come before maximize, so that the window has its earlier frame to return
    // to.
    EXPECT_THAT(app_.log.entries, ElementsAre("main.set_decorations:1", "main.set_outer_position:300,200",
                                              "main.set_inner_size:1500x900", "main.keep_in_work_area", "main.maximize",
                                              "main.set_fullscreen:0", "main.show", "main.focus"));
    EXPECT_TRUE(w.maximized);
}

TEST_F(WindowStateServiceTest, HiddenRecordLeavesWindowAsCreated) {
    WindowRecord hidden = kSaved;
    hidden.visible = false;
    write_file(serialize_window_state({{"main", hidden}}));
    auto service = start();
    fakes::FakeWindow& w = create(*service, /*visible=*/false);
    EXPECT_FALSE(w.visible);
    EXPECT_THAT(app_.log.entries, ::testing::Not(::testing::Contains("main.show")));
}

TEST_F(WindowStateServiceTest, FailingOperationStopsRestoreSilently) {
    write_file(kSavedText);
    auto service = start();
    fakes::FakeWindow& w = app_.add_window("main");
    w.failing = {"set_inner_size"};
    service->on_window_created(app_, w);
    // The failed call is logged too, but nothing follows it: no fitting, full screen, show or
    // focus. The record stays as loaded, so a failed restore does not lose the saved geometry.
    EXPECT_THAT(app_.log.entries, ElementsAre("main.set_decorations:1", "main.set_outer_position:100,50",
                                              "main.set_inner_size:1200x800"));
    EXPECT_EQ(service->records().at("main"), kSaved);

    // A failing query on a window without a record: nothing built, the default stored.
    fakes::FakeWindow& other = app_.add_window("other");
    other.failing = {"outer_position"};
    service->on_window_created(app_, other);
    EXPECT_EQ(service->records().at("other"), kDefaultWindowRecord);
}

// A window whose operations report events at once, as a window system may do.
class EchoingWindow : public fakes::FakeWindow {
public:
    EchoingWindow(fakes::FakeApp& app, WindowStateService& service)
        : FakeWindow("main", &app.log), app_(app), service_(service) {}
    shell::Result<void> set_outer_position(shell::PhysicalPosition p) override {
        // The base call comes first, so the event arrives after the change but while the service
        // is still inside on_window_created. The 7 added makes a leak visible: had the service
        // taken the event, x would be 107 and not 100.
        auto r = FakeWindow::set_outer_position(p);
        service_.on_window_event(app_, *this, moved(p.x + 7, p.y + 7));
        return r;
    }
    shell::Result<void> set_inner_size(shell::PhysicalSize s) override {
        auto r = FakeWindow::set_inner_size(s);
        service_.on_window_event(app_, *this, resized(s.width + 7, s.height));
        return r;
    }

private:
    fakes::FakeApp& app_;
    // Held by reference, so the service has to outlive the window; the test declares the service
    // first.
    WindowStateService& service_;
};

TEST_F(WindowStateServiceTest, FollowsMovesAndResizesButNotTheRestoresOwn) {
    write_file(kSavedText);
    auto service = start();
    EchoingWindow w(app_, *service);
    service->on_window_created(app_, w);
    EXPECT_EQ(service->records().at("main"), kSaved);

    service->on_window_event(app_, w, moved(400, 300));
    service->on_window_event(app_, w, resized(900, 650));
    WindowRecord r = service->records().at("main");
    EXPECT_EQ(std::tie(r.x, r.y, r.prev_x, r.prev_y, r.width, r.height),
              std::make_tuple(400, 300, 100, 50, 900u, 650u));

    w.minimized = true;
    service->on_window_event(app_, w, moved(-32000, -32000));
    service->on_window_event(app_, w, resized(160, 28));
    w.minimized = false;
    w.maximized = true;
    service->on_window_event(app_, w, resized(1920, 1050));
    w.failing = {"is_maximized", "is_minimized"};  // unknown state: neither
    service->on_window_event(app_, w, moved(500, 310));
    r = service->records().at("main");
    // prev is 400, 300, the last accepted move: the -32000 reported while minimized left no trace,
    // neither in the position nor in prev, and the sizes 160 x 28 and 1920 x 1050 were ignored
    // too.
    EXPECT_EQ(std::tie(r.x, r.y, r.prev_x, r.prev_y, r.width, r.height),
              std::make_tuple(500, 310, 400, 300, 900u, 650u));

    // Resized beyond every screen: cut to the largest work area.
    w.failing.clear();
    w.maximized = false;
    service->on_window_event(app_, w, resized(40000, 900));
    EXPECT_EQ(service->records().at("main").width, 1920u);
    service->on_window_event(app_, w, resized(900, 650));

    // Windows the service never saw created are not tracked.
    fakes::FakeWindow& stray = app_.add_window("stray");
    service->on_window_event(app_, stray, moved(1, 1));
    EXPECT_FALSE(service->records().contains("stray"));
}

// A session ended in full screen used to save the monitor's size as the window's own.
TEST_F(WindowStateServiceTest, FullScreenKeepsTheGeometryUnderneath) {
    write_file(kSavedText);
    auto service = start();
    fakes::FakeWindow& w = create(*service);
    // What the window manager reports when the window goes full screen.
    w.fullscreen = true;
    w.size = {1920, 1080};
    w.position = {0, 0};
    service->on_window_event(app_, w, moved(0, 0));
    service->on_window_event(app_, w, resized(1920, 1080));
    EXPECT_EQ(service->records().at("main"), kSaved);
    w.failing = {"is_fullscreen"};  // unknown: not full screen
    service->on_window_event(app_, w, moved(5, 6));
    // Had the query been answered, this move would have been ignored like the one to 0, 0.
    EXPECT_EQ(service->records().at("main").x, 5);
    w.failing.clear();

    service->on_exit(app_);
    WindowRecord saved = kSaved;
    // The one accepted move, to 5, 6, pushed 100, 50 into prev; the 0, 0 and 1920 x 1080 that the
    // window still has on exit are not written.
    saved.prev_x = 100;
    saved.prev_y = 50;
    saved.x = 5;
    saved.y = 6;
    saved.fullscreen = true;
    EXPECT_EQ(read_file(), serialize_window_state({{"main", saved}}));

    // The next start comes back full screen over the saved size.
    auto again = start();
    app_.log.entries.clear();
    create(*again);
    EXPECT_THAT(app_.log.entries,
                ElementsAre("main.set_decorations:1", "main.set_outer_position:5,6", "main.set_inner_size:1200x800",
                            "main.keep_in_work_area", "main.set_fullscreen:1", "main.show", "main.focus"));
}

// Where the compositor places windows (a Wayland session), the window's position is unknown:
// a record made where the program placed its window keeps its position through such a session.
TEST_F(WindowStateServiceTest, WindowsTheCompositorPlacesKeepTheRecordsPosition) {
    // At x = 2200 the record lies outside a 1920 wide monitor at the origin, so the test also
    // shows that being off the screen does not cost the saved position.
    const WindowRecord x11{.width = 900, .height = 600, .x = 2200, .y = 140, .prev_x = 2000, .prev_y = 100};
    for (const bool maximized : {false, true}) {
        WindowRecord saved = x11;
        saved.maximized = maximized;
        write_file(serialize_window_state({{"main", saved}}));
        auto service = start();
        app_.log.entries.clear();
        fakes::FakeWindow& w = app_.add_window("main");
        w.placeable = false;
        w.position = {26, 23};  // what such a window answers is no position
        // One monitor at the origin: the record's rectangle is off it, and no move is made.
        service->on_window_created(app_, w);
        // Neither set_outer_position nor keep_in_work_area is expected, in line with the
        // compositor's plan above.
        std::vector<std::string> expected = {"main.set_decorations:1", "main.set_inner_size:900x600"};
        if (maximized) expected.emplace_back("main.maximize");
        for (const char* tail : {"main.set_fullscreen:0", "main.show", "main.focus"}) expected.emplace_back(tail);
        EXPECT_EQ(app_.log.entries, expected) << maximized;

        // The event's 26, 23 must not be taken, and must not push 2200, 140 into prev.
        service->on_window_event(app_, w, moved(26, 23));
        if (!maximized) service->on_window_event(app_, w, resized(1000, 700));
        // The maximized round reports the whole monitor, so that a refresh which took it would be
        // caught; the other round agrees with the event just sent.
        w.size = maximized ? shell::PhysicalSize{1920, 1080} : shell::PhysicalSize{1000, 700};
        service->on_exit(app_);
        WindowRecord written = saved;
        if (!maximized) {
            written.width = 1000;
            written.height = 700;
        }
        EXPECT_EQ(read_file(), serialize_window_state({{"main", written}})) << maximized;
        // app_ outlives the round, so its window is taken out before the next adds another called
        // main.
        app_.windows.clear();
    }

    // A first start there records no position.
    fs::remove(file());
    auto service = start();
    fakes::FakeWindow& w = app_.add_window("main");
    w.placeable = false;
    w.position = {26, 23};
    service->on_window_created(app_, w);
    // The position is 0, 0, the default, and not the 26, 23 that the window answers.
    EXPECT_EQ(service->records().at("main"), (WindowRecord{.width = 1200, .height = 800}));
}

TEST_F(WindowStateServiceTest, OversizedRecordIsRestoredAndSavedWithinTheWorkArea) {
    for (const unsigned side : {32767u, 40000u}) {
        WindowRecord huge = kSaved;
        huge.width = huge.height = side;
        huge.x = huge.y = 0;
        write_file(serialize_window_state({{"main", huge}}));
        auto service = start();
        app_.log.entries.clear();
        create(*service);
        EXPECT_THAT(app_.log.entries, ::testing::Contains("main.set_inner_size:1920x1080")) << side;
        service->on_exit(app_);
        // The file on disk now holds the cut size, so the oversized record does not come back on
        // the next start.
        const WindowRecord saved = parse_window_state(read_file())->at("main");
        EXPECT_EQ(std::tie(saved.width, saved.height), std::make_tuple(1920u, 1080u)) << side;
    }
}

TEST_F(WindowStateServiceTest, CloseRequestRefreshesAndExitSavesWhatIsThere) {
    write_file(serialize_window_state({{"main", kSaved}, {"gone", {.width = 5, .height = 6}}}));
    auto service = start();
    fakes::FakeWindow& w = create(*service);
    w.visible = false;  // hidden on close by the program
    // The close request carries no state; it makes the service read the window, which is how the
    // hidden flag gets into the record.
    service->on_window_event(app_, w, close_requested());
    EXPECT_FALSE(service->records().at("main").visible);

    service->on_exit(app_);
    auto saved = parse_window_state(read_file());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->at("main").visible);
    EXPECT_EQ(saved->at("gone"), (WindowRecord{.width = 5, .height = 6}));  // no window: kept as it was
}

TEST_F(WindowStateServiceTest, FailingRefreshAtExitWritesNothing) {
    write_file(kSavedText);
    auto service = start();
    fakes::FakeWindow& w = create(*service);
    // Set after the restore, so only the refresh on exit meets the failure. It stops the save
    // altogether: the record in memory may be half updated, and the file keeps its earlier bytes.
    w.failing = {"is_decorated"};
    service->on_exit(app_);
    EXPECT_EQ(read_file(), kSavedText);
}

TEST_F(WindowStateServiceTest, ExitWithoutAWindowWritesNothing) {
    // A start-up that failed before its window existed: the saved state stays, and a first
    // run leaves no file.
    for (const bool saved_before : {true, false}) {
        SCOPED_TRACE(saved_before);
        // Each round starts without the folder, so its absence below can only mean that the exit
        // did not create it.
        fs::remove_all(folder());
        if (saved_before) write_file(kSavedText);
        auto service = start();
        service->on_exit(app_);
        if (saved_before)
            EXPECT_EQ(read_file(), kSavedText);
        else
            EXPECT_FALSE(fs::exists(folder()));
    }
}

TEST_F(WindowStateServiceTest, ExitCreatesMissingFolders) {
    // Neither a nor b exists, nor the identifier's folder under them; the save has to create all
    // three.
    const std::string nested = config_ + "/a/b";
    WindowStateService service(
        std::make_unique<FileTextStore>(app_.config().identifier, ormel::desktop::kWindowStateFile, nested));
    ASSERT_TRUE(service.init(app_));
    create(service);
    service.on_exit(app_);
    EXPECT_TRUE(fs::exists(nested + "/" + app_.config().identifier + "/.window-state.json"));
    EXPECT_EQ(service.file_path(), nested + "/" + app_.config().identifier + "/.window-state.json");
}

}  // namespace
