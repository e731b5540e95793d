// The parser's working form of a URL: https://url.spec.whatwg.org/#concept-url
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace url::detail {

struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialized
    std::optional<std::uint16_t> port;
    // A URL has either a list path or an opaque one.
    std::vector<std::string> path;
    std::string opaque_path;
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // https://url.spec.whatwg.org/#include-credentials
    [[nodiscard]] bool includes_credentials() const
    {
        return !username.empty() || !password.empty();
    }
};

// Converts between the parser's record and the stored, serialized Url.
struct UrlAccess {
    static Url from_record(Record record);
    static Record to_record(const Url& url);
};

// https://url.spec.whatwg.org/#concept-basic-url-parser without url and state override
// (this library has no setters) and with UTF-8 as the only encoding.
std::optional<Record> basic_parse(std::string_view input, const Record* base);

}  // namespace url::detail
