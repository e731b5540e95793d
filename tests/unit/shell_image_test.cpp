// PNG decoding of the embedded images, and malformed input.
#include <gtest/gtest.h>

#include <vector>

#include "images.h"
#include "shell/image.h"

namespace {

// Copies the embedded image out of its read-only span, so that a test can cut it short or alter a
// byte.
std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(DecodePng, EmbeddedImagesAsRgba) {
    struct Case {
        const char* name;
        std::span<const std::uint8_t> png;
        // Width and height at once, as these images are square.
        std::uint32_t size;
    } cases[] = {
        {"tray", ormel::images::tray_png(), 32},
        {"tray with dot", ormel::images::tray_with_dot_png(), 32},
        {"tray at 22", ormel::images::tray_22_png(), 22},
        {"tray at 48", ormel::images::tray_48_png(), 48},
        {"tray at 64", ormel::images::tray_64_png(), 64},
        {"tray with dot at 22", ormel::images::tray_with_dot_22_png(), 22},
        {"tray with dot at 48", ormel::images::tray_with_dot_48_png(), 48},
        {"tray with dot at 64", ormel::images::tray_with_dot_64_png(), 64},
        {"badge dot", ormel::images::badge_dot_png(), 16},
    };
    for (const Case& c : cases) {
        auto image = shell::decode_png(c.png);
        // The test has to stop here on a failed decode, since the checks below read through image.
        ASSERT_TRUE(image) << c.name << ": " << image.error().message;
        EXPECT_EQ(image->width, c.size) << c.name;
        EXPECT_EQ(image->height, c.size) << c.name;
        // Four bytes a pixel with no row padding: the 32 pixel tray image gives 32 * 32 * 4 = 4096
        // bytes.
        EXPECT_EQ(image->rgba.size(), std::size_t{c.size} * c.size * 4) << c.name;
    }
    // The badge dot's corner is fully transparent, the tray image is opaque there.
    auto dot = shell::decode_png(ormel::images::badge_dot_png());
    auto tray = shell::decode_png(ormel::images::tray_png());
    ASSERT_TRUE(dot && tray);
    // Index 3 is the alpha byte of the first pixel, after its red, green and blue.
    EXPECT_EQ(dot->rgba[3], 0);
    EXPECT_EQ(tray->rgba[3], 255);
}

TEST(DecodePng, MalformedInputIsAnError) {
    const auto good = bytes(ormel::images::tray_png());
    // Keeps the cuts below inside the data: the header-only case takes 33 bytes, which are the 8
    // of the signature and the 25 of the IHDR chunk (length, type, 13 bytes of data, CRC).
    ASSERT_GT(good.size(), 40u);

    std::vector<std::vector<std::uint8_t>> bad = {
        {},                                                          // nothing
        {0x89, 'P', 'N', 'G'},                                       // signature only, cut
        std::vector<std::uint8_t>(good.begin(), good.begin() + 33),  // header only
        std::vector<std::uint8_t>(good.begin(), good.end() - 20),    // image data cut
        std::vector<std::uint8_t>(200, 0x41),                        // not a PNG
    };
    auto corrupt_header = good;
    corrupt_header[20] ^= 0x7f;  // a width byte of IHDR: its CRC no longer matches
    bad.push_back(corrupt_header);

    // The inputs carry no names, so a failure gives the index in the list; the corrupted header
    // comes last, as case 5.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        auto r = shell::decode_png(bad[i]);
        EXPECT_FALSE(r) << "case " << i;
        // EXPECT_FALSE lets the test go on after a failure, and error() may be read only from a
        // result that holds no value.
        if (!r) {
            EXPECT_FALSE(r.error().message.empty());
        }
    }
}

}  // namespace
