// The embedded page set: request-path lookup, Brotli decompression, media types.
#include <gtest/gtest.h>

// The Windows build has Brotli's decoder alone; its streams then come from the embedded page.
#if __has_include(<brotli/encode.h>)
#include <brotli/encode.h>
#define ORMEL_HAVE_BROTLI_ENCODER 1
#endif

#include <array>
#include <string>
#include <vector>

#include "pages.h"
#include "shell/page_set.h"

namespace {

#if defined(ORMEL_HAVE_BROTLI_ENCODER)
std::vector<std::uint8_t> brotli(std::string_view text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}
#endif

TEST(PageSetLookup, ResolvesRequestPathsInOrder) {
    static const std::array<shell::EmbeddedFile, 5> files = {{
        {"/index.html", {}},
        {"/about.html", {}},
        {"/docs/index.html", {}},
        {"/a b", {}},
        {"/app.js", {}},
    }};
    const shell::PageSet set{files};

    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/about", "/about.html"},      // path + ".html"
        {"/about/", "/about.html"},     // one trailing "/" removed first
        {"/docs", "/docs/index.html"},  // path + "/index.html"
        {"/docs/", "/docs/index.html"},
        {"/a%20b", "/a b"},  // percent-decoded
        {"/a%20b/", "/a b"},
        {"/app.js", "/app.js"},
        {"/missing.png", "/index.html"},  // no hit: the launcher page
        {"/%zz", "/index.html"},          // a broken escape stays literal
        {"/About", "/index.html"},        // keys compare case-sensitively
    };
    for (const Case& c : cases) {
        const shell::EmbeddedFile* f = shell::lookup(set, c.path);
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(f->key, c.key) << c.path;
    }
}

TEST(PageSetLookup, NothingWithoutIndex) {
    static const std::array<shell::EmbeddedFile, 1> files = {{{"/app.js", {}}}};
    EXPECT_EQ(shell::lookup(shell::PageSet{files}, "/other"), nullptr);
    EXPECT_EQ(shell::lookup(shell::PageSet{}, "/"), nullptr);
}

TEST(PageSetLookup, EmbeddedLauncherPageServesEveryPath) {
    const shell::PageSet& pages = ormel::embedded_pages();
    // The English page, then one per language: "/de/index.html".
    ASSERT_GE(pages.files.size(), 1u);
    for (const auto& f : pages.files) EXPECT_TRUE(f.key == "/index.html" || f.key.ends_with("/index.html")) << f.key;
    for (const char* path : {"/", "/index.html", "/nothing/here", "/ormel/login"}) {
        const shell::EmbeddedFile* f = shell::lookup(pages, path);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(f->key, "/index.html");
    }
    auto html = shell::decompress(*shell::lookup(pages, "/"));
    ASSERT_TRUE(html) << html.error().message;
    EXPECT_TRUE(html->starts_with("<!doctype html>"));
    EXPECT_NE(html->find("id=\"away\""), std::string::npos);
}

#if defined(ORMEL_HAVE_BROTLI_ENCODER)
TEST(PageSetDecompress, RoundTripAndMalformedInput) {
    const std::string text(100000, 'x');
    const auto good = brotli(text);
    auto out = shell::decompress({"/x.html", good});
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, text);

    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    EXPECT_FALSE(shell::decompress({"/x.html", truncated}));

    auto trailing = good;
    trailing.push_back(0x42);
    EXPECT_FALSE(shell::decompress({"/x.html", trailing}));

    const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
    auto bad = shell::decompress({"/x.html", garbage});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("/x.html"), std::string::npos);

    EXPECT_FALSE(shell::decompress({"/empty", {}}));  // no stream at all
}
#endif

// The build machine's encoder wrote the embedded page; cut or extended, its stream fails.
TEST(PageSetDecompress, EmbeddedStreamCutOrExtended) {
    const shell::EmbeddedFile& page = ormel::embedded_pages().files.front();
    ASSERT_TRUE(shell::decompress(page));
    const std::vector<std::uint8_t> whole(page.brotli.begin(), page.brotli.end());

    const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 1);
    EXPECT_FALSE(shell::decompress({"/index.html", truncated}));
    auto trailing = whole;
    trailing.push_back(0x42);
    EXPECT_FALSE(shell::decompress({"/index.html", trailing}));
}

TEST(PageSetMediaType, ByExtension) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"index.html", "text/html"},
        {"/index.html", "text/html"},
        {"INDEX.HTML", "text/html"},
        {"app.js", "text/javascript"},
        {"a/b.css", "text/css"},
        {"t.png", "image/png"},
        {"i.svg", "image/svg+xml"},
        {"d.json", "application/json"},
        {"favicon.ico", "image/x-icon"},
        {"f.woff2", "font/woff2"},
        {"archive.tar", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::media_type(c.name), c.type) << c.name;
}

}  // namespace
