#include "normalize.h"

#include <algorithm>

#include "unicode_data.h"

namespace url::detail {
namespace {

// https://www.unicode.org/versions/latest/ch03.pdf, 3.12 Conjoining Jamo Behavior
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

std::uint8_t combining_class(char32_t cp) { return unicode::props(cp).combining_class; }

void decompose_append(std::u32string& out, char32_t cp) {
    if (cp >= kSBase && cp < kSBase + kSCount) {
        const char32_t s = cp - kSBase;
        out.push_back(kLBase + s / kNCount);
        out.push_back(kVBase + (s % kNCount) / kTCount);
        if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
        return;
    }
    const std::u32string_view d = unicode::canonical_decomposition(cp);
    if (d.empty())
        out.push_back(cp);
    else
        out.append(d);
}

char32_t compose_pair(char32_t first, char32_t second) {
    // L + V -> LV
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    // LV + T -> LVT
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount)
        return first + (second - kTBase);
    return unicode::primary_composite(first, second);
}

}  // namespace

// https://www.unicode.org/reports/tr15/#Detecting_Normalization_Forms
bool quick_check_nfc(std::u32string_view text) {
    std::uint8_t last_class = 0;
    for (char32_t cp : text) {
        // Below U+0300 every code point is a starter that NFC keeps.
        if (cp < 0x300) {
            last_class = 0;
            continue;
        }
        const unicode::CharProps p = unicode::props(cp);
        if (p.combining_class != 0 && last_class > p.combining_class) return false;
        if (p.nfc_quick_check != unicode::NfcQuickCheck::Yes) return false;
        last_class = p.combining_class;
    }
    return true;
}

std::u32string to_nfc(std::u32string_view text) {
    // Canonical decomposition.
    std::u32string decomposed;
    decomposed.reserve(text.size());
    for (char32_t cp : text) decompose_append(decomposed, cp);

    // Canonical ordering: each run of non-starters sorted (stably) by combining class.
    for (std::size_t i = 0; i < decomposed.size();) {
        if (combining_class(decomposed[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < decomposed.size() && combining_class(decomposed[j]) != 0) ++j;
        if (j - i > 1)
            std::stable_sort(decomposed.begin() + static_cast<std::ptrdiff_t>(i),
                             decomposed.begin() + static_cast<std::ptrdiff_t>(j),
                             [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
        i = j;
    }

    // Canonical composition: a character joins the last starter unless something between
    // them blocks it (a starter, or a mark of the same or a higher class).
    std::u32string out;
    out.reserve(decomposed.size());
    std::size_t starter = std::u32string::npos;
    int last_class = -1;  // class of the last character kept after the starter; -1: none
    for (char32_t cp : decomposed) {
        const int cls = combining_class(cp);
        if (starter != std::u32string::npos && (last_class == -1 || (last_class != 0 && last_class < cls))) {
            if (const char32_t composite = compose_pair(out[starter], cp); composite != 0) {
                out[starter] = composite;
                continue;
            }
        }
        if (cls == 0) {
            starter = out.size();
            last_class = -1;
        } else {
            last_class = cls;
        }
        out.push_back(cp);
    }
    return out;
}

}  // namespace url::detail
