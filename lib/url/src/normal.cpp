// The fast path: input that is already a normal special URL ("https://host:8443/a/b?q#f",
// nothing to encode or remove after the host) serializes as itself but for the scheme's case,
// the host (which the host parser serializes: "Ormel.EXAMPLE", IDN labels, IPv4 forms, IPv6),
// dot segments and an empty path ("/"), so one scan finds the components and one copy stores
// them. Anything else is left to the full parser in parser.cpp, which stays the reference:
// fuzz/url/normal_fuzzer.cpp checks that both agree.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host.h"
#include "record.h"
#include "text.h"

namespace url::detail {
namespace {

enum Class : std::uint8_t {
    kReject,  // needs the full parser (to encode, to read a '\', ...)
    kKeep,
    kSlash,
    kQuestion,
    kHash,
};

// One class per byte for each part after the host. Everything outside printable ASCII is
// rejected: control and space are removed or encoded, and non-ASCII bytes are encoded.
struct Tables {
    std::array<Class, 256> path{}, query{}, fragment{};

    constexpr Tables() {
        for (int b = 0x21; b < 0x7F; ++b) path[b] = query[b] = fragment[b] = kKeep;
        // The path percent-encode set, and '\' which a special URL reads as '/'.
        for (char c : {'"', '<', '>', '^', '`', '{', '}', '\\'}) path[static_cast<unsigned char>(c)] = kReject;
        path['/'] = kSlash;
        path['?'] = kQuestion;
        path['#'] = kHash;
        // The special-query percent-encode set.
        for (char c : {'"', '<', '>', '\''}) query[static_cast<unsigned char>(c)] = kReject;
        query['#'] = kHash;
        // The fragment percent-encode set.
        for (char c : {'"', '<', '>', '`'}) fragment[static_cast<unsigned char>(c)] = kReject;
    }
};

constexpr Tables kTables{};

Class path_class(char c) { return kTables.path[static_cast<unsigned char>(c)]; }

// The end of the run of kept bytes from `i` on, where the kept bytes are printable ASCII
// except `Others` (which must be what `table` does not keep). Sixteen bytes at a time where
// the processor allows.
template <char... Others>
std::size_t kept_run(std::string_view in, std::size_t i, const std::array<Class, 256>& table) {
#if defined(__SSE2__)
    while (i + 16 <= in.size()) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
        // Signed, every byte from 0x80 up is below 0x21 too.
        __m128i stop =
            _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x21)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
        ((stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Others)))), ...);
        if (const int mask = _mm_movemask_epi8(stop); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    while (i < in.size() && table[static_cast<unsigned char>(in[i])] == kKeep) ++i;
    return i;
}

// The end of the run of path bytes from `i` (a '/') on that need nothing, '/' included;
// `suspect` is set when a segment in it starts with '.' or '%', as a dot segment does.
template <char... Stops>
std::size_t path_run_to(std::string_view in, std::size_t i, bool& suspect) {
    const std::size_t start = i;
#if defined(__SSE2__)
    std::uint32_t slash_before = 0;  // whether the byte before this block is a '/'
    while (i + 16 <= in.size()) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
        __m128i stop =
            _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x21)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
        ((stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Stops)))), ...);
        const auto stops = static_cast<std::uint32_t>(_mm_movemask_epi8(stop));
        const auto slashes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'))));
        const auto dot_or_percent = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%')))));
        const std::uint32_t before_stop = stops != 0 ? (1u << __builtin_ctz(stops)) - 1 : 0xFFFFu;
        if ((((slashes << 1) | slash_before) & dot_or_percent & before_stop) != 0) suspect = true;
        if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(stops));
        slash_before = slashes >> 15;
        i += 16;
    }
#endif
    for (; i < in.size(); ++i) {
        const Class c = path_class(in[i]);
        if (c != kKeep && c != kSlash) break;
        if ((in[i] == '.' || in[i] == '%') && i > start && in[i - 1] == '/') suspect = true;
    }
    return i;
}

std::size_t path_run(std::string_view in, std::size_t i, bool& suspect) {
    return path_run_to<'"', '<', '>', '^', '`', '{', '}', '\\', '?', '#'>(in, i, suspect);
}

// https://url.spec.whatwg.org/#single-dot-path-segment: "." or "%2e", in any case.
bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// https://url.spec.whatwg.org/#double-dot-path-segment: "..", ".%2e", "%2e." or "%2e%2e".
bool is_double_dot(std::string_view s) {
    const auto dot_at = [&](std::size_t& i) {
        if (i < s.size() && s[i] == '.') return ++i, true;
        if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') return i += 3, true;
        return false;
    };
    std::size_t i = 0;
    return s.size() >= 2 && s.size() <= 6 && dot_at(i) && dot_at(i) && i == s.size();
}

// The path state's work on a path of normal segments: each single-dot segment dropped, each
// double-dot one removing the segment before it, and an empty segment left where either
// ends the path. `path` starts with '/'; the result is appended to `out`, whose bytes before
// `floor` are not the path's.
void append_resolved_path(std::string& out, std::string_view path) {
    const std::size_t floor = out.size();
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t start = i + 1;
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (is_double_dot(segment)) {
            if (out.size() > floor) out.resize(out.rfind('/'));
            if (last) out.push_back('/');
        } else if (is_single_dot(segment)) {
            if (last) out.push_back('/');
        } else {
            out.append(path.substr(i, end - i));
        }
        i = end;
    }
}

struct Special {
    std::string_view prefix;  // scheme and "://"
    std::uint32_t default_port;
};

// The special schemes that have a host the host parser reads as a domain ("file" does not:
// it drops "localhost" and reads drive letters).
constexpr Special kSchemes[] = {
    {"https://", 443}, {"http://", 80}, {"wss://", 443}, {"ws://", 80}, {"ftp://", 21},
};

// The scheme in any case, as the scheme state lower-cases it; nullptr for any other. `upper`
// is set when the input's scheme has a capital. Out of line: capitals are rare.
[[gnu::noinline]] const Special* special_scheme_in_any_case(std::string_view in, bool& upper) {
    if (in.empty() || !(in[0] >= 'A' && in[0] <= 'Z')) return nullptr;
    for (const Special& s : kSchemes) {
        if (in.size() < s.prefix.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < s.prefix.size() && same; ++k) same = ascii_lower(in[k]) == s.prefix[k];
        if (!same) continue;
        upper = true;
        return &s;
    }
    return nullptr;
}

inline const Special* special_scheme(std::string_view in, bool& upper) {
    const auto is = [&](const Special& s) { return in.starts_with(s.prefix); };
    if (!in.empty()) {
        switch (in[0]) {
            case 'h':
                return is(kSchemes[0]) ? &kSchemes[0] : is(kSchemes[1]) ? &kSchemes[1] : nullptr;
            case 'w':
                return is(kSchemes[2]) ? &kSchemes[2] : is(kSchemes[3]) ? &kSchemes[3] : nullptr;
            case 'f':
                return is(kSchemes[4]) ? &kSchemes[4] : nullptr;
            default:
                break;
        }
    }
    return special_scheme_in_any_case(in, upper);
}

// The end of a host that the host parser has to serialize, from `start` on, when the full
// parser would hand it over just as it stands (no credentials, nothing it would trim, remove
// or read as a '/'); `start` when that is not certain. It ends at the port, path, query or
// fragment; an IPv6 address is the whole bracketed text.
std::size_t host_end_for_parser(std::string_view in, std::size_t start) {
    const std::size_t n = in.size();
    std::size_t i = start;
    if (i < n && in[i] == '[') {
        while (++i < n && in[i] != ']') {
            const char c = in[i];
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '\\' ||
                c == '@' || c == '[')
                return start;
        }
        if (i == n) return start;
        ++i;
    } else {
        for (; i < n; ++i) {
            const char c = in[i];
            if (c == ':' || c == '/' || c == '?' || c == '#') break;
            // Non-ASCII bytes are the host's to decode (checked below); a control, a space, an
            // '@' (credentials), a backslash (a '/' here) or a bracket outside an IPv6 address
            // needs the full parser.
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '@' || c == '\\' || c == '[' || c == ']')
                return start;
        }
    }
    if (i < n && in[i] != ':' && in[i] != '/' && in[i] != '?' && in[i] != '#') return start;
    return i;
}

// The serialization of input that the fast path takes but has to change: the scheme in lower
// case, the host as the host parser serializes it, the path with its dot segments resolved
// or an empty one as "/"; the port, query and fragment as they are. Out of line, to keep the
// common case small.
[[gnu::noinline]] void build_changed(std::string_view in, Url& out, const Special& scheme,
                                     const std::optional<std::string>& serialized_host, std::size_t host_end,
                                     std::size_t path_start, std::size_t query_start, std::size_t fragment_start,
                                     bool empty_path, bool dot_segments, std::optional<std::uint16_t> port) {
    const std::size_t n = in.size();
    const std::size_t host_start = scheme.prefix.size();
    std::string& href = UrlAccess::href(out);
    const std::string_view host =
        serialized_host ? std::string_view(*serialized_host) : in.substr(host_start, host_end - host_start);
    const std::size_t path_end = query_start != UrlAccess::kNone      ? query_start
                                 : fragment_start != UrlAccess::kNone ? fragment_start
                                                                      : n;
    href.reserve(n + host.size() + 1);
    href.assign(scheme.prefix);
    href.append(host);
    const std::size_t out_host_end = href.size();
    href.append(in.substr(host_end, path_start - host_end));
    const std::size_t out_path_start = href.size();
    if (empty_path)
        href.push_back('/');
    else if (dot_segments)
        append_resolved_path(href, in.substr(path_start, path_end - path_start));
    else
        href.append(in.substr(path_start, path_end - path_start));
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(href.size()) - static_cast<std::ptrdiff_t>(path_end);
    href.append(in.substr(path_end));
    const auto moved = [&](std::size_t at) {
        return at == UrlAccess::kNone ? at : static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift);
    };
    UrlAccess::set_offsets(out, host_start - 3, host_start, out_host_end, out_path_start, moved(query_start),
                           moved(fragment_start), port);
}

template <bool Build>
Normal scan(std::string_view in, Url* out) {
    bool upper_scheme = false;
    const Special* scheme = special_scheme(in, upper_scheme);
    if (scheme == nullptr) return Normal::NotNormal;
    const std::size_t n = in.size();
    const std::size_t scheme_end = scheme->prefix.size() - 3;

    // The host: a normal domain up to the port, path, query or fragment, taken as it is; or
    // else what the host parser makes of it. No credentials: an '@' ends the domain where
    // none of those follows.
    const std::size_t host_start = scheme->prefix.size();
    std::size_t host_end = host_start + normal_domain_prefix(in.substr(host_start));
    const bool needs_host_parser =
        host_end == host_start ||
        (host_end < n && in[host_end] != '/' && in[host_end] != '?' && in[host_end] != '#' && in[host_end] != ':');
    if (needs_host_parser) {
        host_end = host_end_for_parser(in, host_start);
        if (host_end == host_start) return Normal::NotNormal;
    }
    std::size_t i = host_end;

    // The port: digits without a leading zero, in range, not the scheme's default.
    std::optional<std::uint16_t> port;
    if (i < n && in[i] == ':') {
        const std::size_t digits = ++i;
        std::uint32_t value = 0;
        while (i < n && is_ascii_digit(in[i])) {
            if (i - digits == 5) return Normal::NotNormal;
            value = value * 10 + static_cast<std::uint32_t>(in[i] - '0');
            ++i;
        }
        if (i == digits || (in[digits] == '0' && i - digits > 1) || value > 0xFFFF || value == scheme->default_port)
            return Normal::NotNormal;
        port = static_cast<std::uint16_t>(value);
    }

    // The path: empty (serialized as "/") or '/' and segments with nothing to encode or
    // resolve.
    const std::size_t path_start = i;
    const bool empty_path = i == n || in[i] == '?' || in[i] == '#';
    bool dot_segments = false;
    if (!empty_path) {
        if (in[i] != '/') return Normal::NotNormal;
        bool suspect = false;
        const std::size_t end = path_run(in, i, suspect);
        if (!suspect) {
            i = end;
            if (i < n && path_class(in[i]) == kReject) return Normal::NotNormal;
        } else {
            // Some segment starts like a dot segment: look at each.
            while (true) {
                const std::size_t segment = ++i;
                i = kept_run<'"', '<', '>', '^', '`', '{', '}', '\\', '/', '?', '#'>(in, i, kTables.path);
                const std::string_view text = in.substr(segment, i - segment);
                dot_segments |= is_single_dot(text) || is_double_dot(text);
                if (i == n) break;
                const Class c = path_class(in[i]);
                if (c == kReject) return Normal::NotNormal;
                if (c != kSlash) break;
            }
        }
    }

    std::size_t query_start = UrlAccess::kNone;
    if (i < n && in[i] == '?') {
        query_start = i++;
        i = kept_run<'"', '<', '>', '\'', '#'>(in, i, kTables.query);
        if (i < n && in[i] != '#') return Normal::NotNormal;
    }
    std::size_t fragment_start = UrlAccess::kNone;
    if (i < n && in[i] == '#') {
        fragment_start = i++;
        i = kept_run<'"', '<', '>', '`'>(in, i, kTables.fragment);
        if (i < n) return Normal::NotNormal;
    }

    // Last, as the dearest step: the host parser, for a host that is not normal already. The
    // full parser hands it the same text, and fails where it fails.
    std::optional<std::string> serialized_host;
    if (needs_host_parser) {
        const std::string_view raw = in.substr(host_start, host_end - host_start);
        if (!is_valid_utf8(raw)) return Normal::NotNormal;
        serialized_host = parse_host(raw, false);
        if (!serialized_host) return Normal::Failure;
    }

    if constexpr (Build) {
        std::string& href = UrlAccess::href(*out);
        if (!empty_path && !upper_scheme && !serialized_host && !dot_segments) {
            href.assign(in);
            UrlAccess::set_offsets(*out, scheme_end, host_start, host_end, path_start, query_start, fragment_start,
                                   port);
            return Normal::Accepted;
        }
        build_changed(in, *out, *scheme, serialized_host, host_end, path_start, query_start, fragment_start, empty_path,
                      dot_segments, port);
    }
    return Normal::Accepted;
}

}  // namespace

Normal parse_normal(std::string_view input, Url& out) { return scan<true>(input, &out); }

Normal is_normal(std::string_view input) { return scan<false>(input, nullptr); }

}  // namespace url::detail
