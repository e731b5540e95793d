#include "url/url.h"

#include "host.h"
#include "record.h"
#include "text.h"

namespace url {

const std::string& Url::scheme() const { return scheme_; }
const std::string& Url::username() const { return username_; }
const std::string& Url::password() const { return password_; }
const std::optional<std::string>& Url::host() const { return host_; }
std::optional<std::uint16_t> Url::port() const { return port_; }
std::string Url::path() const { return path_; }
bool Url::has_opaque_path() const { return opaque_path_; }
const std::optional<std::string>& Url::query() const { return query_; }
const std::optional<std::string>& Url::fragment() const { return fragment_; }
const std::string& Url::href() const { return href_; }

// The getters of https://url.spec.whatwg.org/#urlutils-members, as the web-platform-tests
// compare them.
std::string Url::protocol() const
{
    std::string out = scheme_;
    out.push_back(':');
    return out;
}

std::string Url::host_and_port() const
{
    if (!host_) return {};
    if (!port_) return *host_;
    std::string out = *host_;
    out.push_back(':');
    out += std::to_string(*port_);
    return out;
}

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::port_string() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::search() const
{
    if (!query_ || query_->empty()) return {};
    std::string out = "?";
    out += *query_;
    return out;
}

std::string Url::hash() const
{
    if (!fragment_ || fragment_->empty()) return {};
    std::string out = "#";
    out += *fragment_;
    return out;
}

namespace detail {

Url UrlAccess::from_record(Record record)
{
    Url url;
    // https://url.spec.whatwg.org/#url-path-serializer
    // 1. If url has an opaque path, then return url's path.
    // 2. Let output be the empty string.
    // 3. For each segment of url's path: append U+002F (/) followed by segment to output.
    // 4. Return output.
    if (record.has_opaque_path) {
        url.path_ = std::move(record.opaque_path);
    } else {
        std::size_t size = 0;
        for (const auto& segment : record.path) size += segment.size() + 1;
        url.path_.reserve(size);
        for (const auto& segment : record.path) {
            url.path_.push_back('/');
            url.path_ += segment;
        }
    }
    url.opaque_path_ = record.has_opaque_path;

    // https://url.spec.whatwg.org/#concept-url-serializer with exclude fragment false.
    std::string& output = url.href_;
    // 1. Let output be url's scheme and U+003A (:) concatenated.
    output = record.scheme;
    output.push_back(':');
    // 2. If url's host is non-null:
    if (record.host) {
        // 1. Append "//" to output.
        output += "//";
        // 2. If url includes credentials, then: append url's username to output; if url's
        //    password is not the empty string, then append U+003A (:), followed by url's
        //    password, to output; append U+0040 (@) to output.
        if (record.includes_credentials()) {
            output += record.username;
            if (!record.password.empty()) {
                output.push_back(':');
                output += record.password;
            }
            output.push_back('@');
        }
        // 3. Append url's host, serialized, to output.
        output += *record.host;
        // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized,
        //    to output.
        if (record.port) {
            output.push_back(':');
            output += std::to_string(*record.port);
        }
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
    //    than 1, and url's path[0] is the empty string, then append U+002F (/) followed by
    //    U+002E (.) to output.
    if (!record.host && !record.has_opaque_path && record.path.size() > 1 && record.path[0].empty())
        output += "/.";
    // 4. Append the result of URL path serializing url to output.
    output += url.path_;
    // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
    if (record.query) {
        output.push_back('?');
        output += *record.query;
    }
    // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
    //    followed by url's fragment, to output.
    if (record.fragment) {
        output.push_back('#');
        output += *record.fragment;
    }
    // 7. Return output.

    url.scheme_ = std::move(record.scheme);
    url.username_ = std::move(record.username);
    url.password_ = std::move(record.password);
    url.host_ = std::move(record.host);
    url.port_ = record.port;
    url.query_ = std::move(record.query);
    url.fragment_ = std::move(record.fragment);
    return url;
}

Record UrlAccess::to_record(const Url& url)
{
    Record record;
    record.scheme = url.scheme_;
    record.username = url.username_;
    record.password = url.password_;
    record.host = url.host_;
    record.port = url.port_;
    record.has_opaque_path = url.opaque_path_;
    if (url.opaque_path_) {
        record.opaque_path = url.path_;
    } else if (!url.path_.empty()) {
        // A serialized list path is "/" + segments joined by "/"; no segment holds a '/'
        // (the path state ends a segment there), so splitting restores the list.
        std::string_view rest = url.path_;
        rest.remove_prefix(1);
        while (true) {
            const std::size_t slash = rest.find('/');
            record.path.emplace_back(rest.substr(0, slash));
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    record.query = url.query_;
    record.fragment = url.fragment_;
    return record;
}

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base)
{
    std::optional<detail::Record> base_record;
    if (base != nullptr) base_record = detail::UrlAccess::to_record(*base);
    auto record = detail::basic_parse(input, base_record ? &*base_record : nullptr);
    if (!record) return std::nullopt;
    return detail::UrlAccess::from_record(std::move(*record));
}

std::optional<Url> parse(std::string_view input, std::string_view base)
{
    const auto base_url = parse(base);
    if (!base_url) return std::nullopt;
    return parse(input, &*base_url);
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque)
{
    return detail::parse_host(detail::utf8_decode_lossy(input), is_opaque);
}

std::optional<Url> parse_web_address(std::string_view text)
{
    auto parsed = parse(text);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
    return parsed;
}

}  // namespace url
