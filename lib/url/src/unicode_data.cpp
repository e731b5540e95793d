/*
 * Looks up code point data in static tables, by binary search or direct index. Mappings and
 * decompositions are returned as views into shared pools, so callers own nothing. A missing
 * decomposition gives an empty view, a missing composite 0.
 */
#include "unicode_data.h"

#include <algorithm>
#include <iterator>

namespace url::detail::unicode {
namespace {

#include "unicode_tables.inc"

constexpr char32_t kMaxCodePoint = 0x10FFFF;

}  // namespace

std::string_view version() { return kUnicodeVersion; }

IdnaMapping idna_mapping(char32_t cp) {
    if (cp > kMaxCodePoint) return {IdnaStatus::Disallowed, {}};
    // The last range that starts at or before cp, among those that meet cp's block.
    const std::uint32_t block = cp >> kIdnaBlockShift;
    const std::uint32_t* first = kIdnaStarts + kIdnaBlockFirst[block];
    // The next block's first range may start inside this one, so it is searched too; the table
    // needs an entry after the last block.
    const std::uint32_t* last = kIdnaStarts + kIdnaBlockFirst[block + 1] + 1;
    const auto* it = std::upper_bound(first, last, cp);
    const std::uint32_t value = kIdnaValues[std::distance(kIdnaStarts, it) - 1];
    // Packed as status, length, pool offset: 0x02010005 is status 2, one code point at offset 5.
    const auto status = static_cast<IdnaStatus>(value >> 24);
    const std::size_t length = (value >> 16) & 0xFF;
    return {status, std::u32string_view(kIdnaMappingPool + (value & 0xFFFF), length)};
}

CharProps props(char32_t cp) {
    if (cp > kMaxCodePoint) return kPropsRecords[0];
    const std::uint32_t block = kPropsStage1[cp >> kPropsShift];
    const std::uint32_t offset = cp & ((1u << kPropsShift) - 1);
    return kPropsRecords[kPropsStage2[(block << kPropsShift) + offset]];
}

std::u32string_view canonical_decomposition(char32_t cp) {
    const auto* it = std::lower_bound(std::begin(kDecompositionCps), std::end(kDecompositionCps), cp);
    if (it == std::end(kDecompositionCps) || *it != cp) return {};
    const std::uint32_t value = kDecompositionValues[std::distance(std::begin(kDecompositionCps), it)];
    // Here the length takes the upper 16 bits.
    return std::u32string_view(kDecompositionPool + (value & 0xFFFF), value >> 16);
}

char32_t primary_composite(char32_t first, char32_t second) {
    if (first > kMaxCodePoint || second > kMaxCodePoint) return 0;
    // Code points fit 21 bits, so pairs never collide: U+0041, U+0300 gives 0x8200300. Keys must
    // be sorted by first, then second.
    const std::uint64_t key = (std::uint64_t{first} << 21) | second;
    const auto* it = std::lower_bound(std::begin(kCompositionKeys), std::end(kCompositionKeys), key);
    if (it == std::end(kCompositionKeys) || *it != key) return 0;
    return kCompositionResults[std::distance(std::begin(kCompositionKeys), it)];
}

}  // namespace url::detail::unicode
