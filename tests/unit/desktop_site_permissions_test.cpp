// The remembered answers to pages' device and clipboard requests: the file's layout, what a
// damaged file keeps, and the Linux file beside the window state on the real file system.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/linux/text_store_files.h"
#include "desktop/site_permission_file.h"
#include "desktop/site_permissions.h"
#include "fakes.h"

namespace {

namespace fs = std::filesystem;
using namespace ormel::desktop;
using shell::SiteAccess;

// Checks how remembered permission answers are written, read and looked up. The first tests turn a
// map of origins into text and back with no file involved; the later ones run a
// SitePermissionService over a FileTextStore inside a temporary folder that the fixture makes and
// deletes. A service is started by init, which loads the file, and remember then changes the
// answers in memory and tries to save them. Starting a second service on the same folder plays the
// part of a restart, so what it answers can only have come from disk.
constexpr const char* kSvc = "https://svc.example:8443";

TEST(SitePermissionFile, WritesTheExactLayoutAndReadsItBack) {
    const SitePermissionMap answers{
        {kSvc, {{SiteAccess::ClipboardRead, false}, {SiteAccess::Geolocation, true}}},
        {"https://a.example", {{SiteAccess::Camera, true}}},
        {"https://empty.example", {}},
    };
    // Origins come out sorted, though svc is given before a, and an origin without answers gets no
    // entry at all.
    const std::string text = serialize_site_permissions(answers);
    EXPECT_EQ(text,
              "{\n"
              "  \"https://a.example\": {\n"
              "    \"camera\": \"allow\"\n"
              "  },\n"
              "  \"https://svc.example:8443\": {\n"
              "    \"clipboard-read\": \"deny\",\n"
              "    \"geolocation\": \"allow\"\n"
              "  }\n"
              "}\n");
    // The text cannot bring back the origin that had no answers, so it is taken out of the
    // expected map before the comparison.
    SitePermissionMap without_empty = answers;
    without_empty.erase("https://empty.example");
    EXPECT_EQ(parse_site_permissions(text), without_empty);
    EXPECT_EQ(serialize_site_permissions({}), "{}\n");
}

TEST(SitePermissionFile, ADamagedEntryIsDroppedAndTheRestKept) {
    const SitePermissionMap nothing;
    const SitePermissionMap geo{{kSvc, {{SiteAccess::Geolocation, true}}}};
    // The cases before "sound" spoil the document as a whole, so no answer survives even where a
    // good entry can still be seen. Those after it spoil one entry or one kind, and the
    // geolocation answer beside it is kept: with "camera": true and "microphone": "maybe", both
    // are dropped because neither is an answer the reader knows.
    struct Case {
        const char* name;
        std::string text;
        SitePermissionMap answers;
    } cases[] = {
        {"empty", "", nothing},
        {"not JSON", "\x89PNG\r\n", nothing},
        {"cut short", R"({"https://svc.example:8443": {"geolocation": "allow")", nothing},
        {"trailing bytes", R"({"https://svc.example:8443": {"geolocation": "allow"}} x)", nothing},
        {"an array", R"([{"https://svc.example:8443": {"geolocation": "allow"}}])", nothing},
        {"sound", R"({"https://svc.example:8443": {"geolocation": "allow"}})", geo},
        {"another value beside",
         R"({"https://svc.example:8443": {"geolocation": "allow", "camera": true, "microphone": "maybe"}})", geo},
        {"unknown kind beside", R"({"https://svc.example:8443": {"geolocation": "allow", "notifications": "allow"}})",
         geo},
        {"kind names are exact", R"({"https://svc.example:8443": {"geolocation": "allow", "Camera": "deny"}})", geo},
        {"an entry that is no object",
         R"({"https://svc.example:8443": {"geolocation": "allow"}, "https://b.example": 1})", geo},
        {"not an origin beside",
         R"({"https://svc.example:8443": {"geolocation": "allow"}, "https://b.example/path": {"camera": "allow"},
             "svc.example": {"camera": "allow"}, "file:///x": {"camera": "allow"}, "HTTPS://B.EXAMPLE": {"camera": "allow"}})",
         geo},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_site_permissions(c.text), c.answers) << c.name;
    // One byte more than the limit gives no answers, the same result as a damaged text rather than
    // an error.
    EXPECT_EQ(parse_site_permissions(std::string(kMaxSitePermissionFileBytes + 1, ' ')), nothing);
}

class SitePermissionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g_dir_make_tmp fills in the XXXXXX and creates the folder; g_autofree releases the
        // returned string when SetUp ends, so config_ keeps its own copy.
        g_autofree char* dir = g_dir_make_tmp("ormel-site-permissions-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        config_ = dir;
    }
    void TearDown() override { fs::remove_all(config_); }

    // Must name the same folder that FileTextStore derives from the identifier and config_, or the
    // tests would plant and inspect files the service does not use.
    [[nodiscard]] std::string folder() const { return config_ + "/" + app_.config().identifier; }
    [[nodiscard]] std::string file() const { return folder() + "/.site-permissions.json"; }
    [[nodiscard]] std::string read_file() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::unique_ptr<SitePermissionService> start() {
        auto service = std::make_unique<SitePermissionService>(
            std::make_unique<FileTextStore>(app_.config().identifier, kSitePermissionFile, config_));
        auto flow = service->init(app_);
        EXPECT_TRUE(flow && !flow->exit);
        return service;
    }

    std::string config_;
    fakes::FakeApp app_;
};

TEST_F(SitePermissionStoreTest, AnAnswerIsSavedBesideTheWindowStateAndHoldsAfterARestart) {
    auto service = start();
    EXPECT_EQ(service->answer(kSvc, SiteAccess::Geolocation), std::nullopt);
    // What a save killed before its rename leaves behind; the window state is not ours.
    fs::create_directories(folder());
    std::ofstream(folder() + "/.site-permissions.json.Ab12Cd") << "{\"https:";
    std::ofstream(folder() + "/.window-state.json") << "{}";
    service->remember(kSvc, std::vector{SiteAccess::Camera, SiteAccess::Microphone}, false);
    service->remember(kSvc, std::vector{SiteAccess::Geolocation}, true);
    // No exit or flush comes before this: the two remember calls alone have brought the file level
    // with memory.
    EXPECT_EQ(read_file(), serialize_site_permissions(service->answers()));
    EXPECT_FALSE(fs::exists(folder() + "/.site-permissions.json.Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder() + "/.window-state.json"));
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    // The mask leaves out the file type bits; what remains is read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto restarted = start();
    EXPECT_EQ(restarted->answer(kSvc, SiteAccess::Geolocation), true);
    EXPECT_EQ(restarted->answer(kSvc, SiteAccess::Microphone), false);
    // Empty means never answered and is kept apart from false, a stored refusal: the microphone
    // was refused above, the clipboard never asked about.
    EXPECT_EQ(restarted->answer(kSvc, SiteAccess::ClipboardRead), std::nullopt);
    EXPECT_EQ(restarted->answer("https://other.example", SiteAccess::Geolocation), std::nullopt);
}

TEST_F(SitePermissionStoreTest, AFileThatIsNotOursOrCannotBeReadIsAskedAgain) {
    const std::string sound = serialize_site_permissions({{kSvc, {{SiteAccess::Geolocation, true}}}});
    fs::create_directories(folder());
    const std::string elsewhere = config_ + "/elsewhere.json";
    std::ofstream(elsewhere) << sound;

    // A link to a sound file is not the program's file.
    fs::create_symlink(elsewhere, file());
    // The service lives only for this statement, so each of these checks loads the path afresh.
    EXPECT_EQ(start()->answer(kSvc, SiteAccess::Geolocation), std::nullopt);
    // Removes the link and not its target, which frees the path for the next case.
    fs::remove(file());
    // Nor is a folder in its place.
    fs::create_directory(file());
    EXPECT_EQ(start()->answer(kSvc, SiteAccess::Geolocation), std::nullopt);
    fs::remove(file());
    // A file this user may not read (root reads everything, so only as another user).
    std::ofstream(file()) << sound;
    if (geteuid() != 0) {
        fs::permissions(file(), fs::perms::none);
        EXPECT_EQ(start()->answer(kSvc, SiteAccess::Geolocation), std::nullopt);
        fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // And the sound file itself, for contrast.
    EXPECT_EQ(start()->answer(kSvc, SiteAccess::Geolocation), true);
}

TEST_F(SitePermissionStoreTest, AnAnswerThatCannotBeSavedStillHoldsUntilTheEnd) {
    // The configuration folder is a file: nothing can be written under it.
    fs::remove_all(config_);
    std::ofstream(config_) << "not a folder";
    // Init must still succeed here, as start() checks: having nothing to load is not an error.
    auto service = start();
    service->remember(kSvc, std::vector{SiteAccess::Geolocation}, true);
    EXPECT_EQ(service->answer(kSvc, SiteAccess::Geolocation), true);
    fs::remove(config_);
}

}  // namespace
