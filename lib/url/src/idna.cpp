#include "idna.h"

#include <cstdint>
#include <vector>

#include "normalize.h"
#include "punycode.h"
#include "unicode_data.h"

namespace url::detail {
namespace {

using unicode::BidiClass;
using unicode::IdnaStatus;
using unicode::JoiningType;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr std::uint8_t kViramaClass = 9;

// The code point at `in[i]`, advancing `i`; each maximal invalid subpart of UTF-8 reads as
// U+FFFD.
char32_t next_code_point(std::string_view in, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
    } else {
        ++i;
        return kReplacement;
    }
    std::size_t k = 1;
    for (; k < length && i + k < in.size(); ++k) {
        const auto b = static_cast<unsigned char>(in[i + k]);
        if (b < lower || b > upper) break;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += k;
    return k == length ? cp : kReplacement;
}

bool is_ascii(std::u32string_view s) {
    for (char32_t c : s)
        if (c >= 0x80) return false;
    return true;
}

bool starts_with_ace_prefix(std::u32string_view label) {
    return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

BidiClass bidi_of(char32_t c) { return unicode::props(c).bidi; }

// https://www.rfc-editor.org/rfc/rfc5892#appendix-A.1 and A.2 (CONTEXTJ) for the joiner at
// `label[i]`.
bool joiner_allowed(std::u32string_view label, std::size_t i) {
    // If Canonical_Combining_Class(Before(cp)) .eq. Virama Then True;
    if (i > 0 && unicode::props(label[i - 1]).combining_class == kViramaClass) return true;
    if (label[i] == kZeroWidthJoiner) return false;
    // If RegExpMatch((Joining_Type:{L,D})(Joining_Type:T)*\u200C
    //    (Joining_Type:T)*(Joining_Type:{R,D})) Then True;
    bool before = false;
    for (std::size_t j = i; j-- > 0;) {
        const JoiningType type = unicode::props(label[j]).joining;
        if (type == JoiningType::T) continue;
        before = type == JoiningType::L || type == JoiningType::D;
        break;
    }
    if (!before) return false;
    for (std::size_t j = i + 1; j < label.size(); ++j) {
        const JoiningType type = unicode::props(label[j]).joining;
        if (type == JoiningType::T) continue;
        return type == JoiningType::R || type == JoiningType::D;
    }
    return false;
}

// Where a label's code points come from: the Normalize step, or Punycode decoding.
enum class LabelSource { Normalized, Punycode };

// https://www.unicode.org/reports/tr46/#Validity_Criteria, for Nontransitional Processing
// with CheckHyphens and UseSTD3ASCIIRules false and CheckJoiners true. The Bidi rule
// (criterion 9) needs the whole domain and is checked later, in bidi_label_ok().
bool label_valid(std::u32string_view label, LabelSource source) {
    if (label.empty()) return true;
    // 1. The label must be in Unicode Normalization Form NFC. (A label that did not come from
    //    Punycode was normalised in the Normalize step.)
    if (source == LabelSource::Punycode && !quick_check_nfc(label) && to_nfc(label) != label) return false;
    // 2, 3. CheckHyphens is false.
    // 4. If not CheckHyphens, the label must not begin with "xn--".
    if (starts_with_ace_prefix(label)) return false;
    // 6. The label must not begin with a combining mark, that is: General_Category=Mark.
    if (unicode::props(label[0]).is_mark) return false;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char32_t c = label[i];
        // 5. The label must not contain a U+002E ( . ) FULL STOP.
        if (c == '.') return false;
        // 7. Each code point must be valid or deviation.
        if (c >= 0x80) {
            const IdnaStatus status = unicode::idna_mapping(c).status;
            if (status != IdnaStatus::Valid && status != IdnaStatus::Deviation) return false;
        } else if (c >= 'A' && c <= 'Z') {
            return false;  // mapped, so only possible in a decoded label
        }
        // 8. CheckJoiners: the ContextJ rules.
        if ((c == kZeroWidthNonJoiner || c == kZeroWidthJoiner) && !joiner_allowed(label, i)) return false;
    }
    return true;
}

bool is_rtl(BidiClass b) { return b == BidiClass::R || b == BidiClass::AL || b == BidiClass::AN; }

// The six conditions of https://www.rfc-editor.org/rfc/rfc5893#section-2.
bool bidi_label_ok(std::u32string_view label) {
    // NOTE: the conditions need a first character; an empty label ("x..א") passes, as it does
    // in the browsers.
    if (label.empty()) return true;
    // 1. The first character must be a character with Bidi property L, R, or AL. If it has the
    //    R or AL property, it is an RTL label; if it has the L property, it is an LTR label.
    const BidiClass first = bidi_of(label[0]);
    if (first != BidiClass::L && first != BidiClass::R && first != BidiClass::AL) return false;
    const bool rtl = first != BidiClass::L;
    // 3 and 6: the last character that is not NSM.
    std::size_t end = label.size();
    while (end > 0 && bidi_of(label[end - 1]) == BidiClass::NSM) --end;
    if (end == 0) return false;
    const BidiClass last = bidi_of(label[end - 1]);
    bool has_en = false;
    bool has_an = false;
    for (char32_t c : label) {
        const BidiClass b = bidi_of(c);
        switch (b) {
            case BidiClass::EN:
                has_en = true;
                break;
            case BidiClass::AN:
                has_an = true;
                break;
            case BidiClass::ES:
            case BidiClass::CS:
            case BidiClass::ET:
            case BidiClass::ON:
            case BidiClass::BN:
            case BidiClass::NSM:
                break;
            case BidiClass::L:
                if (rtl) return false;  // 2.
                break;
            case BidiClass::R:
            case BidiClass::AL:
                if (!rtl) return false;  // 5.
                break;
            default:
                return false;  // 2 and 5
        }
        if (b == BidiClass::AN && !rtl) return false;  // 5.
    }
    if (rtl) {
        // 3. In an RTL label, the end of the label must be a character with Bidi property R,
        //    AL, EN, or AN, followed by zero or more characters with Bidi property NSM.
        if (last != BidiClass::R && last != BidiClass::AL && last != BidiClass::EN && last != BidiClass::AN)
            return false;
        // 4. In an RTL label, if an EN is present, no AN may be present, and vice versa.
        if (has_en && has_an) return false;
    } else if (last != BidiClass::L && last != BidiClass::EN) {
        // 6. In an LTR label, the end of the label must be a character with Bidi property L or
        //    EN, followed by zero or more characters with Bidi property NSM.
        return false;
    }
    return true;
}

void append_utf32_as_ascii(std::string& out, std::u32string_view s) {
    for (char32_t c : s) out.push_back(static_cast<char>(c));
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
    // https://www.unicode.org/reports/tr46/#Processing
    // 1. Map. Disallowed code points stay, for the validity criteria to refuse.
    std::u32string text;
    text.reserve(domain.size());
    for (std::size_t i = 0; i < domain.size();) {
        const char32_t c = next_code_point(domain, i);
        if (c < 0x80) {
            text.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            continue;
        }
        const auto [status, mapping] = unicode::idna_mapping(c);
        switch (status) {
            case IdnaStatus::Mapped:
                text.append(mapping);
                break;
            case IdnaStatus::Ignored:
                break;
            case IdnaStatus::Valid:
            case IdnaStatus::Deviation:
            case IdnaStatus::Disallowed:
                text.push_back(c);
                break;
        }
    }
    // 2. Normalize to NFC.
    if (!quick_check_nfc(text)) text = to_nfc(text);

    // 3. Break into labels at U+002E ( . ) FULL STOP.
    // 4. Convert/Validate each label. Any recorded error fails the whole domain, so the first
    //    one returns at once.
    // A label is a stretch of `text`, or of `decoded` once Punycode-decoded; one buffer each
    // keeps the cost per label to its own length.
    struct Label {
        bool is_decoded;
        std::size_t begin, size;
    };
    std::vector<Label> labels;
    std::u32string decoded;
    std::string ace;
    bool bidi_domain = false;
    const std::u32string_view all = text;
    for (std::size_t begin = 0;;) {
        const std::size_t dot = all.find(U'.', begin);
        const std::size_t end = dot == std::u32string_view::npos ? all.size() : dot;
        const std::u32string_view label = all.substr(begin, end - begin);
        Label processed{false, begin, label.size()};
        if (starts_with_ace_prefix(label)) {
            // 1. If the label contains any non-ASCII code point, record an error.
            if (!is_ascii(label)) return std::nullopt;
            // 2. Convert the rest of the label to Unicode using Punycode; on failure record
            //    an error.
            ace.clear();
            append_utf32_as_ascii(ace, label.substr(4));
            const auto unicode_label = punycode_decode(ace);
            if (!unicode_label) return std::nullopt;
            // 3. If the label is empty, or if the label contains only ASCII code points,
            //    record an error.
            if (unicode_label->empty() || is_ascii(*unicode_label)) return std::nullopt;
            // 4. Verify the validity criteria for Nontransitional Processing.
            if (!label_valid(*unicode_label, LabelSource::Punycode)) return std::nullopt;
            processed = {true, decoded.size(), unicode_label->size()};
            decoded += *unicode_label;
        } else if (!label_valid(label, LabelSource::Normalized)) {
            return std::nullopt;
        }
        labels.push_back(processed);
        if (dot == std::u32string_view::npos) break;
        begin = dot + 1;
    }
    const auto text_of = [&](const Label& label) {
        return std::u32string_view(label.is_decoded ? decoded : text).substr(label.begin, label.size);
    };
    // Validity criterion 9: if the domain name is a Bidi domain name (one with a character of
    // Bidi class R, AL or AN), every label must satisfy the Bidi rule.
    for (const Label& label : labels)
        for (char32_t c : text_of(label)) bidi_domain = bidi_domain || (c >= 0x80 && is_rtl(bidi_of(c)));
    if (bidi_domain)
        for (const Label& label : labels)
            if (!bidi_label_ok(text_of(label))) return std::nullopt;

    // https://www.unicode.org/reports/tr46/#ToASCII
    // 2, 3. Convert each label with non-ASCII characters into Punycode, prefixed by "xn--".
    // 4. VerifyDnsLength is false. 6. Join the labels with U+002E FULL STOP.
    std::string result;
    result.reserve(text.size() + 8);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) result.push_back('.');
        const std::u32string_view label = text_of(labels[i]);
        if (is_ascii(label)) {
            append_utf32_as_ascii(result, label);
            continue;
        }
        const auto encoded = punycode_encode(label);
        if (!encoded) return std::nullopt;
        result += "xn--";
        result += *encoded;
    }
    return result;
}

}  // namespace url::detail
