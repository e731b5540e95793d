// The name a download is saved under, from whatever the server suggested.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/download.h"

namespace {

// Checks how a suggested name is made into one plain file name, and how a number is added when
// that name is taken. Both steps work on strings alone: whether a name is taken is asked through a
// callback, which a set of names answers here. Lengths are counted in bytes, and non-ASCII
// characters are written as UTF-8 escapes so that broken sequences can be tested as well.
TEST(DownloadName, ServerSuggestionsBecomeOneOrdinaryName) {
    struct Case {
        const char* name;
        std::string suggested, saved;
    } cases[] = {
        {"plain", "thesis.pdf", "thesis.pdf"},
        {"unicode kept", "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.txt", "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.txt"},
        {"path", "../../.bashrc", "_.._.bashrc"},
        {"absolute path", "/etc/passwd", "_etc_passwd"},
        {"backslash path", "..\\..\\x.exe", "_.._x.exe"},
        {"dot dot", "..", "download"},
        {"dot", ".", "download"},
        {"empty", "", "download"},
        {"only spaces and dots", " . . ", "download"},
        {"hidden file", ".profile", "profile"},
        {"trailing dots and spaces", "notes.txt. . ", "notes.txt"},
        {"control characters",
         std::string("a\nb\tc\0d\x7f"
                     "e.txt",
                     13),
         "a_b_c_d_e.txt"},
        {"C1 control",
         "a\xC2\x85"
         "b",
         "a_b"},
        {"direction override",
         "cod\xE2\x80\xAE"
         "fdp.exe",
         "cod_fdp.exe"},
        {"invalid UTF-8", "a\xFF\xC3(b.txt", "a__(b.txt"},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         "a__b"},
        {"encoded surrogate",
         "a\xED\xA0\x80"
         "b",
         "a___b"},
    };
    // In "../../.bashrc" the slashes become underscores and the leading dots go, which leaves
    // "_.._.bashrc". A valid control character gives one underscore however many bytes it has,
    // while broken UTF-8 gives one for each bad byte: three for the encoded surrogate.
    for (const auto& c : cases) EXPECT_EQ(shell::safe_download_name(c.suggested), c.saved) << c.name;
}

TEST(DownloadName, LongNamesAreCutKeepingTheExtension) {
    const std::string stem(300, 'a');
    const std::string cut = shell::safe_download_name(stem + ".pdf");
    // The stem gives way, not the extension: 4 bytes of the cap are kept for ".pdf".
    EXPECT_EQ(cut, std::string(shell::kMaxDownloadNameBytes - 4, 'a') + ".pdf");

    // Cut on a character boundary: "é" is two bytes.
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    const std::string cut_accents = shell::safe_download_name(accents + ".txt");
    EXPECT_LE(cut_accents.size(), shell::kMaxDownloadNameBytes);
    EXPECT_EQ(cut_accents.substr(cut_accents.size() - 4), ".txt");
    // With ".txt" taken off, an even number of bytes means that no two-byte character was split.
    EXPECT_EQ((cut_accents.size() - 4) % 2, 0u);

    // An extension too long to be one is cut like the rest.
    const std::string odd = shell::safe_download_name("a." + std::string(300, 'b'));
    EXPECT_EQ(odd.size(), shell::kMaxDownloadNameBytes);
}

TEST(DownloadName, TakenNamesGetTheFirstFreeNumber) {
    // The number goes before the extension, and ".tar.gz" counts as one extension, while in
    // "v1.2.notes.txt" just ".txt" does.
    struct Case {
        const char* name;
        std::string wanted;
        std::set<std::string> existing;
        std::string chosen;
    } cases[] = {
        {"free", "thesis.pdf", {}, "thesis.pdf"},
        {"taken once", "thesis.pdf", {"thesis.pdf"}, "thesis (1).pdf"},
        {"taken twice", "thesis.pdf", {"thesis.pdf", "thesis (1).pdf"}, "thesis (2).pdf"},
        {"a gap is filled", "thesis.pdf", {"thesis.pdf", "thesis (2).pdf"}, "thesis (1).pdf"},
        {"no extension", "README", {"README"}, "README (1)"},
        {"compound extension", "src.tar.gz", {"src.tar.gz"}, "src (1).tar.gz"},
        {"dots inside", "v1.2.notes.txt", {"v1.2.notes.txt"}, "v1.2.notes (1).txt"},
        {"other names do not matter", "a.txt", {"b.txt", "a (1).txt"}, "a.txt"},
    };
    for (const auto& c : cases) {
        // The callback returns true for a name that is taken. The set holds std::string and its
        // default comparison cannot look up a string_view, hence the conversion.
        auto chosen = shell::unused_download_name(
            c.wanted, [&](std::string_view n) { return c.existing.contains(std::string(n)); });
        ASSERT_TRUE(chosen) << c.name;
        EXPECT_EQ(*chosen, c.chosen) << c.name;
    }
    // When no name is ever free, the search has to give up with an empty result instead of
    // counting on forever.
    EXPECT_FALSE(shell::unused_download_name("x.bin", [](std::string_view) { return true; }));
}

}  // namespace
