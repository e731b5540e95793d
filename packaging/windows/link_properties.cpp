#include "link_properties.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ormel::setup {

namespace {

// [MS-SHLLINK] 2.1: the header's size, and where its LinkFlags are.
constexpr std::size_t kHeaderSize = 0x4C;
constexpr std::size_t kFlagsOffset = 20;
constexpr std::uint32_t kHasLinkTargetIdList = 0x01;
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kIsUnicode = 0x80;
// 2.4: the StringData fields present by these flags, in this order: name, relative path,
// working directory, arguments, icon location.
constexpr std::array<std::uint32_t, 5> kStringFlags = {0x04, 0x08, 0x10, 0x20, 0x40};
// 2.5.7: PropertyStoreDataBlock.
constexpr std::uint32_t kPropertyStoreSignature = 0xA0000009;

// [MS-PROPSTORE] 2.2: a serialized property storage's version, "1SPS".
constexpr std::uint32_t kStorageVersion = 0x53505331;
// PKEY_AppUserModel_ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, property 5, as the GUID's
// bytes are laid out in a file (the first three fields little-endian).
constexpr std::array<unsigned char, 16> kAppIdFormat = {0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                                        0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr std::uint32_t kAppIdProperty = 5;
// [MS-OLEPS] 2.15: the typed value's type, a UTF-16 string.
constexpr std::uint16_t kTypeWideString = 0x001F;

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Where the extra data begins, past the header, the id list, the link info and the strings;
// nothing when a size runs past the end.
std::optional<std::size_t> extra_data_offset(std::string_view b) {
    if (b.size() < kHeaderSize || u32(b, 0) != kHeaderSize) return std::nullopt;
    const std::uint32_t flags = u32(b, kFlagsOffset);
    std::size_t at = kHeaderSize;
    if (flags & kHasLinkTargetIdList) {
        if (b.size() - at < 2) return std::nullopt;
        at += 2 + std::size_t{u16(b, at)};
    }
    if (flags & kHasLinkInfo) {
        if (at > b.size() || b.size() - at < 4) return std::nullopt;
        const std::uint32_t size = u32(b, at);
        if (size < 4) return std::nullopt;
        at += size;
    }
    const std::size_t unit = (flags & kIsUnicode) ? 2 : 1;
    for (const std::uint32_t flag : kStringFlags) {
        if (!(flags & flag)) continue;
        if (at > b.size() || b.size() - at < 2) return std::nullopt;
        at += 2 + std::size_t{u16(b, at)} * unit;
    }
    if (at > b.size()) return std::nullopt;
    return at;
}

struct Block {
    std::size_t at;
    std::uint32_t size;
};

// The extra data's blocks up to the terminal one (a size below 4), whose offset `end` is.
struct Blocks {
    std::optional<Block> property_store;
    std::size_t end = 0;
};

std::optional<Blocks> extra_blocks(std::string_view b) {
    const std::optional<std::size_t> start = extra_data_offset(b);
    if (!start) return std::nullopt;
    Blocks found;
    std::size_t at = *start;
    while (true) {
        if (b.size() - at < 4) return std::nullopt;
        const std::uint32_t size = u32(b, at);
        if (size < 4) break;
        if (size < 8 || size > b.size() - at) return std::nullopt;
        if (u32(b, at + 4) == kPropertyStoreSignature && !found.property_store) found.property_store = Block{at, size};
        at += size;
    }
    found.end = at;
    return found;
}

// The application user model id among the serialized storages of a property-store block.
std::optional<std::u16string> app_id_in(std::string_view store) {
    std::size_t at = 0;
    while (store.size() - at >= 4) {
        const std::uint32_t storage_size = u32(store, at);
        if (storage_size == 0) break;
        if (storage_size < 24 || storage_size > store.size() - at) return std::nullopt;
        const std::string_view storage = store.substr(at, storage_size);
        at += storage_size;
        if (u32(storage, 4) != kStorageVersion) return std::nullopt;
        if (storage.compare(
                8, kAppIdFormat.size(),
                std::string_view(reinterpret_cast<const char*>(kAppIdFormat.data()), kAppIdFormat.size())) != 0)
            continue;
        // The values, each with an integer name: size, id, a reserved byte, the typed value.
        std::size_t v = 24;
        while (storage.size() - v >= 4) {
            const std::uint32_t value_size = u32(storage, v);
            if (value_size == 0) break;
            if (value_size < 9 || value_size > storage.size() - v) return std::nullopt;
            const std::string_view value = storage.substr(v, value_size);
            v += value_size;
            if (u32(value, 4) != kAppIdProperty) continue;
            // Type, padding, then the string's length in code units with its terminating zero.
            if (value.size() < 17 || u16(value, 9) != kTypeWideString) return std::nullopt;
            const std::uint32_t length = u32(value, 13);
            if (length == 0 || length > (value.size() - 17) / 2) return std::nullopt;
            std::u16string text;
            for (std::uint32_t i = 0; i + 1 < length; ++i)
                text.push_back(static_cast<char16_t>(u16(value, 17 + 2 * i)));
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace

LinkAppId read_link_app_id(std::string_view file) {
    LinkAppId result;
    const std::optional<Blocks> blocks = extra_blocks(file);
    if (!blocks) return result;
    result.readable = true;
    if (!blocks->property_store) return result;
    result.has_property_store = true;
    result.app_id = app_id_in(file.substr(blocks->property_store->at + 8, blocks->property_store->size - 8));
    return result;
}

std::optional<std::string> add_link_app_id(std::string_view file, std::u16string_view app_id) {
    const std::optional<Blocks> blocks = extra_blocks(file);
    if (!blocks || blocks->property_store) return std::nullopt;

    // The typed value: VT_LPWSTR, two bytes of padding, the length with the terminating zero,
    // the code units, padded with zeros to a multiple of four bytes.
    std::string typed;
    put_u16(typed, kTypeWideString);
    put_u16(typed, 0);
    put_u32(typed, static_cast<std::uint32_t>(app_id.size() + 1));
    for (const char16_t unit : app_id) put_u16(typed, static_cast<std::uint16_t>(unit));
    put_u16(typed, 0);
    while (typed.size() % 4 != 0) typed.push_back('\0');

    std::string value;
    put_u32(value, static_cast<std::uint32_t>(9 + typed.size()));
    put_u32(value, kAppIdProperty);
    value.push_back('\0');
    value += typed;

    std::string storage;
    put_u32(storage, static_cast<std::uint32_t>(24 + value.size() + 4));
    put_u32(storage, kStorageVersion);
    storage.append(reinterpret_cast<const char*>(kAppIdFormat.data()), kAppIdFormat.size());
    storage += value;
    put_u32(storage, 0);  // the storage's last value

    std::string block;
    put_u32(block, static_cast<std::uint32_t>(8 + storage.size() + 4));
    put_u32(block, kPropertyStoreSignature);
    block += storage;
    put_u32(block, 0);  // the store's last storage

    std::string out(file.substr(0, blocks->end));
    out += block;
    out += file.substr(blocks->end);
    return out;
}

}  // namespace ormel::setup
