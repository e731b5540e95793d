// The zoom level remembered for the service: the file's text both ways, and the service over a
// store in memory (a damaged file means 100 %, a save only when the level changed).
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <optional>
#include <string>

#include "desktop/zoom_level.h"
#include "fakes.h"

namespace {

using namespace ormel::desktop;

TEST(ZoomLevelFile, ReadsOnlyALevelInRange) {
    const struct {
        const char* text;
        std::optional<double> level;
    } cases[] = {
        {"1.21\n", 1.21},
        {"  2 \r\n", 2.0},
        {"0.3", 0.3},
        {"5", 5.0},
        {"0.29", std::nullopt},  // out of the shell's range
        {"5.01", std::nullopt},
        {"-1", std::nullopt},
        {"+1.5", std::nullopt},
        {"1e0", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1.5 2", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"\x89PNG", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_zoom_level(c.text), c.level) << c.text;
}

TEST(ZoomLevelFile, WritesTheLevelShortAndReadsItBack) {
    for (const auto& [level, text] :
         {std::pair{1.0, "1\n"}, {1.1 * 1.1, "1.21\n"}, {0.3, "0.3\n"}, {1.0 / 1.1, "0.9091\n"}, {5.0, "5\n"}}) {
        EXPECT_EQ(serialize_zoom_level(level), text);
        const auto back = parse_zoom_level(serialize_zoom_level(level));
        ASSERT_TRUE(back) << text;
        EXPECT_NEAR(*back, level, 1e-4);
    }
}

// The program runs in the user's locale, whose decimal mark may be a comma: the file's text
// is the same in every locale.
TEST(ZoomLevelFile, WritesAPointUnderALocaleWithADecimalComma) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale on this machine";
    const std::string text = serialize_zoom_level(1.1 * 1.1);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(text, "1.21\n");
}

class MemoryStore final : public TextStore {
public:
    MemoryStore(std::optional<std::string>* text, int* saves) : text_(text), saves_(saves) {}
    [[nodiscard]] std::string location() const override { return "memory"; }
    [[nodiscard]] std::optional<std::string> load() override { return *text_; }
    shell::Result<void> save(std::string_view text) override {
        ++*saves_;
        *text_ = std::string(text);
        return {};
    }

private:
    std::optional<std::string>* text_;
    int* saves_;
};

TEST(ZoomLevelService, StartsAtTheSavedLevelAndSavesOnlyAChange) {
    fakes::FakeApp app;
    const struct {
        std::optional<std::string> file;
        double level;
    } cases[] = {{std::nullopt, 1.0}, {"1.5\n", 1.5}, {"lots", 1.0}, {"9\n", 1.0}};
    for (const auto& c : cases) {
        std::optional<std::string> text = c.file;
        int saves = 0;
        ZoomLevelService service(std::make_unique<MemoryStore>(&text, &saves));
        ASSERT_TRUE(service.init(app));
        EXPECT_EQ(service.level(), c.level) << c.file.value_or("(none)");
        service.remember(1.5);
        service.remember(1.5);
        EXPECT_EQ(service.level(), 1.5);
        EXPECT_EQ(text, "1.5\n");
        EXPECT_EQ(saves, c.file == "1.5\n" ? 0 : 1) << c.file.value_or("(none)");
    }
    // Without a store the level lasts for the run.
    ZoomLevelService alone(nullptr);
    ASSERT_TRUE(alone.init(app));
    alone.remember(2.0);
    EXPECT_EQ(alone.level(), 2.0);
}

}  // namespace
