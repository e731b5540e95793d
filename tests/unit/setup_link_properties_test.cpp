// The application id in a shortcut file's property store: added to links of the shapes shells
// write, read back, laid out byte for byte as the link format describes it, and refused for
// files that are not links or already carry a property store.
#include <gtest/gtest.h>

#include <string>

#include "link_properties.h"

namespace {

using ormel::setup::add_link_app_id;
using ormel::setup::read_link_app_id;

std::string u32(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>((v >> 24) & 0xFF)};
}

std::string u16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// A header of 0x4C bytes with the shell link class and these flags, the rest zero.
std::string header(unsigned flags) {
    std::string h = u32(0x4C);
    h += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    h += u32(flags);
    h.resize(0x4C, '\0');
    return h;
}

const std::string kTerminal = u32(0);

// A link with an id list (0x01), link info (0x02), a working directory (0x10) and an icon
// location (0x40) as Unicode strings (0x80), and one other extra block before the terminal one.
std::string full_link() {
    std::string link = header(0x01 | 0x02 | 0x10 | 0x40 | 0x80);
    link += u16(4) + std::string("\x02\x00\x00\x00", 4);           // id list: 4 bytes
    link += u32(8) + u32(0x1C);                                    // link info of 8 bytes in all
    link += u16(2) + std::string("C\0:\0", 4);                     // working directory "C:"
    link += u16(1) + std::string("x\0", 2);                        // icon location "x"
    link += u32(0x10) + u32(0xA0000003) + std::string(8, '\x07');  // a tracker-like block
    return link + kTerminal;
}

TEST(LinkProperties, AddedIdReadsBackAndKeepsTheRest) {
    const struct Case {
        const char* name;
        std::string link;
    } cases[] = {
        {"header only", header(0) + kTerminal},
        {"every part", full_link()},
        // ANSI strings are one byte a character.
        {"ANSI strings", header(0x04) + u16(3) + "abc" + kTerminal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_link_app_id(c.link).has_property_store, false) << c.name;
        const auto added = add_link_app_id(c.link, u"com.example.app");
        ASSERT_TRUE(added) << c.name;
        const auto read = read_link_app_id(*added);
        EXPECT_TRUE(read.readable && read.has_property_store) << c.name;
        EXPECT_EQ(read.app_id, u"com.example.app") << c.name;
        // Inserted just before the terminal block; everything else as it was.
        EXPECT_EQ(added->substr(0, c.link.size() - 4), c.link.substr(0, c.link.size() - 4)) << c.name;
        EXPECT_EQ(added->substr(added->size() - 4), kTerminal) << c.name;
        // Adding again is refused: the store would have to be merged.
        EXPECT_FALSE(add_link_app_id(*added, u"other")) << c.name;
    }
}

TEST(LinkProperties, BlockLaidOutAsTheFormatSays) {
    const std::string added = *add_link_app_id(header(0) + kTerminal, u"a.b");
    // Property-store block: size, signature; one serialized storage: size, "1SPS", the format
    // id of System.AppUserModel.ID; one value: size, id 5, a reserved byte, VT_LPWSTR,
    // padding, 4 code units with the zero, "a.b" padded to a multiple of four bytes; the
    // value list's and the storage list's zero ends.
    const std::string value =
        u32(0x19) + u32(5) + std::string(1, '\0') + u16(0x1F) + u16(0) + u32(4) + std::string("a\0.\0b\0\0\0", 8);
    const std::string storage = u32(24 + 0x19 + 4) + "1SPS" +
                                std::string("\x55\x28\x4C\x9F\x79\x9F\x39\x4B\xA8\xD0\xE1\xD4\x2D\xE1\xD5\xF3", 16) +
                                value + u32(0);
    const std::string block = u32(static_cast<unsigned>(8 + storage.size() + 4)) + u32(0xA0000009) + storage + u32(0);
    EXPECT_EQ(added, header(0) + block + kTerminal);
}

TEST(LinkProperties, FilesThatAreNotLinksAreNotRead) {
    const std::string link = full_link();
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short header", link.substr(0, 0x40)},
        {"wrong header size", u32(0x4D) + link.substr(4)},
        {"no terminal block", link.substr(0, link.size() - 4)},
        {"id list past the end", header(0x01) + u16(0xFFFF)},
        {"extra block past the end", header(0) + u32(0x100) + u32(0xA0000003)},
        {"extra block below its own header", header(0) + u32(6) + u16(0) + kTerminal},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(read_link_app_id(c.bytes).readable) << c.name;
        EXPECT_FALSE(add_link_app_id(c.bytes, u"x")) << c.name;
    }
}

TEST(LinkProperties, StoreWithoutTheIdOrWithAnotherType) {
    const std::string base = header(0);
    const std::string format("\x55\x28\x4C\x9F\x79\x9F\x39\x4B\xA8\xD0\xE1\xD4\x2D\xE1\xD5\xF3", 16);
    const auto store = [&](const std::string& value) {
        const std::string storage =
            u32(static_cast<unsigned>(24 + value.size() + 4)) + "1SPS" + format + value + u32(0);
        return base + u32(static_cast<unsigned>(8 + storage.size() + 4)) + u32(0xA0000009) + storage + u32(0) +
               kTerminal;
    };
    // Property 6 of the same format, then the id as a 32-bit number (VT_UI4) instead of text.
    const auto other_property =
        read_link_app_id(store(u32(0x11) + u32(6) + std::string(1, '\0') + u16(0x13) + u16(0) + u32(1)));
    EXPECT_TRUE(other_property.readable && other_property.has_property_store);
    EXPECT_FALSE(other_property.app_id);
    EXPECT_FALSE(
        read_link_app_id(store(u32(0x11) + u32(5) + std::string(1, '\0') + u16(0x13) + u16(0) + u32(1))).app_id);
}

}  // namespace
