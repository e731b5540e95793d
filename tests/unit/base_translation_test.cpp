// The translation seam: texts without a catalogue, a catalogue's texts and plurals, its
// language from its header, and the filling of marks that translations reorder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/translation.h"

namespace {

// A catalogue of two texts; "" answers a header like msgfmt writes it.
const char* fake_text(const char* msgid) {
    if (std::strcmp(msgid, "") == 0) return "Project-Id-Version: x\nLanguage: pt_BR \nPlural-Forms: nplurals=2;\n";
    if (std::strcmp(msgid, "Quit") == 0) return "Sair";
    return msgid;
}
const char* fake_plural(const char*, const char*, unsigned long n) { return n > 1 ? "%s novos" : "%s novo"; }

struct Translation : ::testing::Test {
    void TearDown() override { base::install_catalogue({}); }
};

TEST_F(Translation, WithoutACatalogueEveryTextIsItsEnglishSource) {
    EXPECT_STREQ(base::tr("Quit"), "Quit");
    EXPECT_STREQ(base::tr_plural("%s match", "%s matches", 1), "%s match");
    EXPECT_STREQ(base::tr_plural("%s match", "%s matches", 0), "%s matches");
    EXPECT_EQ(base::catalogue_language(), "");
}

TEST_F(Translation, ACatalogueAnswersItsTextsPluralsAndLanguage) {
    base::install_catalogue({fake_text, fake_plural});
    EXPECT_STREQ(base::tr("Quit"), "Sair");
    EXPECT_STREQ(base::tr("Open"), "Open");  // not in the catalogue: English
    EXPECT_STREQ(base::tr_plural("%s new", "%s new", 1), "%s novo");
    EXPECT_STREQ(base::tr_plural("%s new", "%s new", 2), "%s novos");
    EXPECT_EQ(base::catalogue_language(), "pt_BR");
    // A header without the field (or no catalogue found: gettext answers "" itself).
    base::install_catalogue({[](const char* msgid) { return msgid; }, nullptr});
    EXPECT_EQ(base::catalogue_language(), "");
    EXPECT_STREQ(base::tr_plural("a", "b", 3), "b");
}

TEST(TranslationFill, MarksInOrderByNumberAndBroken) {
    const struct {
        const char* pattern;
        const char* filled;
    } cases[] = {
        {"Downloaded %s", "Downloaded a.txt"},
        {"%s: %s", "a.txt: gone"},
        {"%2$s, %1$s", "gone, a.txt"},  // a translation's own order
        {"%1$s %1$s", "a.txt a.txt"},
        {"100%% %s", "100% a.txt"},
        {"%3$s", "%3$s"},  // no third argument: the mark stays
        {"%s %s %s", "a.txt gone %s"},
        {"%d %x %", "%d %x %"},  // not marks of this seam
        {"%1$", "%1$"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base::fill(c.pattern, {"a.txt", "gone"}), c.filled) << c.pattern;
}

}  // namespace
