// The embedded tray and badge images: what the tray, the badge and the tooltip code rely on.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "images.h"
#include "shell/image.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Rows follow one another without padding, four bytes a pixel, so in a 32-wide image pixel (3, 2)
// starts at byte (2 * 32 + 3) * 4 = 268. Nothing checks the index: the caller must stay inside the
// image.
Rgba at(const shell::Image& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

constexpr Rgba kBackground{19, 17, 13, 255};
constexpr Rgba kDotFill{226, 84, 28, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// The checks in here record a failure but do not end the test, so each caller asserts the width
// itself before it reads pixels.
shell::Image decode(std::span<const std::uint8_t> png, std::uint32_t size) {
    auto img = shell::decode_png(png);
    EXPECT_TRUE(img.ok()) << (img.ok() ? "" : img.error().message);
    if (!img.ok()) return {};
    EXPECT_EQ(img->width, size);
    EXPECT_EQ(img->height, size);
    EXPECT_EQ(img->rgba.size(), std::size_t{size} * size * 4);
    return std::move(img).value();
}

// Pixel (x, y) lies inside a 14-px circle whose bounding box starts at (left, top).
bool in_circle(std::uint32_t x, std::uint32_t y, double left, double top) {
    // The distance is taken from the pixel's centre, hence the 0.5. With the box at (18, 0) the
    // circle's centre is (25, 7): pixel (18, 6) is about 6.52 away and inside, pixel (18, 0) about
    // 9.19 away and outside.
    return std::hypot(x + 0.5 - (left + 7), y + 0.5 - (top + 7)) <= 7.0;
}

TEST(Icons, TrayIsOpaqueWithTheBackgroundOutsideTheShapes) {
    const auto tray = decode(ormel::images::tray_png(), 32);
    ASSERT_EQ(tray.width, 32u);
    bool has_orange = false, has_white = false;
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const Rgba p = at(tray, x, y);
            ASSERT_EQ(p[3], 255) << x << "," << y;
            // Both ends are inclusive, 18 columns by 17 rows. Inside this box only the opacity of
            // a pixel is checked, as the two flags below merely collect whether a colour turned
            // up.
            const bool in_shapes = x >= 7 && x <= 24 && y >= 8 && y <= 24;
            if (!in_shapes) {
                EXPECT_EQ(p, kBackground) << x << "," << y;
            }
            has_orange |= p == Rgba{255, 158, 76, 255};
            has_white |= p == Rgba{255, 255, 247, 255};
        }
    // The middle of the rhombus and of the white chevron are their plain colours.
    EXPECT_TRUE(has_orange);
    EXPECT_TRUE(has_white);
}

TEST(Icons, TrayWithDotIsTheTrayPlusAHardEdgedDotTopRight) {
    const auto tray = decode(ormel::images::tray_png(), 32);
    const auto dot = decode(ormel::images::tray_with_dot_png(), 32);
    ASSERT_EQ(tray.width, 32u);
    ASSERT_EQ(dot.width, 32u);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const Rgba p = at(dot, x, y);
            // The box covers columns 18 to 31 and rows 0 to 13, so the dot touches the top and
            // right edges of the image.
            if (!in_circle(x, y, 18, 0)) {
                EXPECT_EQ(p, at(tray, x, y)) << x << "," << y;
                continue;
            }
            // Only the two dot colours inside the circle: hard edges, no blending.
            EXPECT_TRUE(p == kDotFill || p == kWhite) << x << "," << y;
        }
    // The circle's centre (25, 7) is a corner shared by four pixels; this one and the next lie
    // diagonally on either side of it.
    EXPECT_EQ(at(dot, 24, 6), kDotFill);
    EXPECT_EQ(at(dot, 25, 7), kDotFill);
    // The ring at the circle's four extremes.
    EXPECT_EQ(at(dot, 18, 6), kWhite);
    EXPECT_EQ(at(dot, 31, 6), kWhite);
    EXPECT_EQ(at(dot, 24, 0), kWhite);
    EXPECT_EQ(at(dot, 24, 13), kWhite);
}

TEST(Icons, BadgeDotIsTheDotOnTransparency) {
    const auto badge = decode(ormel::images::badge_dot_png(), 16);
    ASSERT_EQ(badge.width, 16u);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            const Rgba p = at(badge, x, y);
            ASSERT_TRUE(p[3] == 0 || p[3] == 255) << x << "," << y;
            if (!in_circle(x, y, 1, 1)) {
                // Only the alpha counts here: the colour bytes of a transparent pixel may be
                // anything.
                EXPECT_EQ(p[3], 0) << x << "," << y;
            } else {
                EXPECT_TRUE(p == kDotFill || p == kWhite) << x << "," << y;
            }
        }
    // With the box at (1, 1) the centre is (8, 8), and the outermost columns and rows are 1 and 1
    // + 14 - 1 = 14.
    EXPECT_EQ(at(badge, 7, 7), kDotFill);
    EXPECT_EQ(at(badge, 1, 7), kWhite);
    EXPECT_EQ(at(badge, 14, 7), kWhite);
    EXPECT_EQ(at(badge, 7, 1), kWhite);
    EXPECT_EQ(at(badge, 7, 14), kWhite);
    EXPECT_EQ(at(badge, 0, 0)[3], 0);
    EXPECT_EQ(at(badge, 15, 15)[3], 0);
}

}  // namespace
