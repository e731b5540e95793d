#include "url/url.h"

#include <charconv>

#include "host.h"
#include "record.h"
#include "text.h"

namespace url {

std::string_view Url::username() const {
    if (!has_host_) return {};
    return view(scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const {
    if (!has_host_ || username_end_ == host_start_ || href_[username_end_] != ':') return {};
    return view(username_end_ + 1, host_start_ - 1);
}

std::optional<std::string_view> Url::host() const {
    if (!has_host_) return std::nullopt;
    return view(host_start_, host_end_);
}

std::optional<std::uint16_t> Url::port() const {
    if (port_ == kNoPort) return std::nullopt;
    return static_cast<std::uint16_t>(port_);
}

std::optional<std::string_view> Url::query() const {
    if (query_start_ == kNone) return std::nullopt;
    return view(query_start_ + 1, fragment_start_ != kNone ? fragment_start_ : href_.size());
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_start_ == kNone) return std::nullopt;
    return view(fragment_start_ + 1, href_.size());
}

// The getters of https://url.spec.whatwg.org/#urlutils-members, as the web-platform-tests
// compare them.
namespace {

std::size_t decimal_digits(std::uint32_t n) { return n >= 10000 ? 5 : n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1; }

}  // namespace

std::string_view Url::host_and_port() const {
    if (!has_host_) return {};
    return view(host_start_, port_ == kNoPort ? host_end_ : host_end_ + 1 + decimal_digits(port_));
}

std::string_view Url::hostname() const { return has_host_ ? view(host_start_, host_end_) : std::string_view(); }

std::string_view Url::port_string() const {
    if (port_ == kNoPort) return {};
    return view(host_end_ + 1, host_end_ + 1 + decimal_digits(port_));
}

std::string_view Url::search() const {
    if (query_start_ == kNone || query_start_ + 1 == (fragment_start_ != kNone ? fragment_start_ : href_.size()))
        return {};
    return view(query_start_, fragment_start_ != kNone ? fragment_start_ : href_.size());
}

std::string_view Url::hash() const {
    if (fragment_start_ == kNone || fragment_start_ + 1 == href_.size()) return {};
    return view(fragment_start_, href_.size());
}

bool Url::validate() const {
    const std::string_view href(href_);
    const std::size_t size = href.size();
    // scheme ":"; the scheme is an ASCII letter, then letters, digits, "+", "-" and ".", in
    // lower case.
    if (scheme_end_ == 0 || scheme_end_ >= size || href[scheme_end_] != ':') return false;
    for (std::size_t i = 0; i < scheme_end_; ++i) {
        const char c = href[i];
        const bool lower = c >= 'a' && c <= 'z';
        if (!lower && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    if (has_host_) {
        // "//" [username [":" password] "@"] host [":" port]
        if (href.substr(scheme_end_ + 1, 2) != "//") return false;
        if (username_end_ < scheme_end_ + 3 || username_end_ > host_start_ || host_start_ > host_end_ ||
            host_end_ > path_start_)
            return false;
        if (username_end_ != host_start_) {
            if (href[host_start_ - 1] != '@') return false;
            if (username_end_ != host_start_ - 1 && href[username_end_] != ':') return false;
        }
        if (host().value_or("").find_first_of("/?#@") != std::string_view::npos) return false;
        if (port_ == kNoPort) {
            if (host_end_ != path_start_) return false;
        } else {
            if (port_ > 0xFFFF || path_start_ != host_end_ + 1 + decimal_digits(port_) || href[host_end_] != ':')
                return false;
            std::uint32_t written = 0;
            for (const char c : view(host_end_ + 1, path_start_)) {
                if (c < '0' || c > '9') return false;
                written = written * 10 + static_cast<std::uint32_t>(c - '0');
            }
            if (written != port_) return false;
        }
        if (opaque_path_) return false;
    } else {
        // No authority: the path follows the ":", or "/." when it starts with "//".
        if (port_ != kNoPort) return false;
        if (username_end_ != scheme_end_ + 1 || host_start_ != username_end_ || host_end_ != host_start_) return false;
        const bool dot_prefix = path_start_ == scheme_end_ + 3 && href.substr(scheme_end_ + 1, 2) == "/.";
        if (path_start_ != scheme_end_ + 1 && !dot_prefix) return false;
        if (dot_prefix && (opaque_path_ || !href.substr(path_start_).starts_with("//"))) return false;
    }
    // path ["?" query] ["#" fragment]: a list path is empty or starts with "/"; the path holds
    // no "?" or "#", the query no "#".
    const std::size_t end = path_end();
    if (path_start_ > end || end > size) return false;
    if (query_start_ != kNone && (query_start_ != end || href[query_start_] != '?')) return false;
    if (fragment_start_ != kNone) {
        if (fragment_start_ < end || fragment_start_ >= size || href[fragment_start_] != '#') return false;
        if (query_start_ == kNone && fragment_start_ != end) return false;
    }
    const std::string_view path_text = path();
    if (!opaque_path_ && !path_text.empty() && path_text.front() != '/') return false;
    if (path_text.find_first_of("?#") != std::string_view::npos) return false;
    if (query_start_ != kNone && query().value_or("").find('#') != std::string_view::npos) return false;
    return true;
}

namespace detail {

// https://url.spec.whatwg.org/#concept-url-serializer with exclude fragment false, noting
// where each component lands.
Url UrlAccess::from_record(const Record& record) {
    Url url;
    std::string& output = url.href_;
    char port_digits[8];
    std::size_t port_length = 0;
    if (record.port)
        port_length = static_cast<std::size_t>(
            std::to_chars(port_digits, port_digits + sizeof port_digits, *record.port).ptr - port_digits);
    const bool dot_prefix = !record.host && !record.has_opaque_path && record.path.starts_with("//");
    output.reserve(record.scheme.size() + 1 + (record.host ? 2 + record.host->size() : 0) + record.username.size() +
                   record.password.size() + 2 + (port_length != 0 ? port_length + 1 : 0) + (dot_prefix ? 2 : 0) +
                   record.path.size() + (record.query ? record.query->size() + 1 : 0) +
                   (record.fragment ? record.fragment->size() + 1 : 0));
    // 1. Let output be url's scheme and U+003A (:) concatenated.
    output = record.scheme;
    url.scheme_end_ = output.size();
    output.push_back(':');
    // 2. If url's host is non-null:
    url.has_host_ = record.host.has_value();
    if (record.host) {
        // 1. Append "//" to output.
        output += "//";
        // 2. If url includes credentials, then: append url's username to output; if url's
        //    password is not the empty string, then append U+003A (:), followed by url's
        //    password, to output; append U+0040 (@) to output.
        if (record.includes_credentials()) {
            output += record.username;
            url.username_end_ = output.size();
            if (!record.password.empty()) {
                output.push_back(':');
                output += record.password;
            }
            output.push_back('@');
        } else {
            url.username_end_ = output.size();
        }
        // 3. Append url's host, serialized, to output.
        url.host_start_ = output.size();
        output += *record.host;
        url.host_end_ = output.size();
        // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized,
        //    to output.
        if (record.port) {
            output.push_back(':');
            output.append(port_digits, port_length);
            url.port_ = *record.port;
        }
    } else {
        url.username_end_ = url.host_start_ = url.host_end_ = output.size();
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
    //    than 1, and url's path[0] is the empty string, then append U+002F (/) followed by
    //    U+002E (.) to output.
    if (dot_prefix) output += "/.";
    // 4. Append the result of URL path serializing url to output.
    // (https://url.spec.whatwg.org/#url-path-serializer: the opaque path as it is, or "/"
    // before each segment, which is the form the record keeps.)
    url.path_start_ = output.size();
    output += record.path;
    url.opaque_path_ = record.has_opaque_path;
    // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
    if (record.query) {
        url.query_start_ = output.size();
        output.push_back('?');
        output += *record.query;
    }
    // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
    //    followed by url's fragment, to output.
    if (record.fragment) {
        url.fragment_start_ = output.size();
        output.push_back('#');
        output += *record.fragment;
    }
    // 7. Return output.
    return url;
}

std::optional<Url> parse_full(std::string_view input, const Url* base) {
    Record record;
    if (!basic_parse(input, base, record)) return std::nullopt;
    return UrlAccess::from_record(record);
}

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base) {
    // NOTE: input that is already a normal absolute URL parses the same against any base, so
    // the fast path does not look at the base.
    Url url = detail::UrlAccess::make();
    switch (detail::parse_normal(input, url)) {
        case detail::Normal::Accepted:
            return url;
        case detail::Normal::Failure:
            return std::nullopt;
        case detail::Normal::NotNormal:
            break;
    }
    return detail::parse_full(input, base);
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
    const auto base_url = parse(base);
    if (!base_url) return std::nullopt;
    return parse(input, &*base_url);
}

bool can_parse(std::string_view input, const Url* base) {
    if (const detail::Normal normal = detail::is_normal(input); normal != detail::Normal::NotNormal)
        return normal == detail::Normal::Accepted;
    detail::Record record;
    return detail::basic_parse(input, base, record);
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
    return detail::parse_host(detail::utf8_decode_lossy(input), is_opaque);
}

std::optional<Url> parse_web_address(std::string_view text) {
    auto parsed = parse(text);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
    return parsed;
}

bool is_web_address(std::string_view text) {
    // The fast path takes only special schemes, in any case; of those, http and https are the
    // web ones.
    if (const detail::Normal normal = detail::is_normal(text); normal != detail::Normal::NotNormal) {
        if (normal == detail::Normal::Failure) return false;
        const auto lower = [&](std::size_t i) { return detail::ascii_lower(text[i]); };
        return lower(0) == 'h' && lower(1) == 't' && lower(2) == 't' && lower(3) == 'p' &&
               (text[4] == ':' || (lower(4) == 's' && text[5] == ':'));
    }
    detail::Record record;
    return detail::basic_parse(text, nullptr, record) && (record.scheme == "http" || record.scheme == "https");
}

}  // namespace url
