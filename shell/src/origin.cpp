#include "shell/origin.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/config.h"

namespace shell {
namespace {

// An origin that is a tuple; an opaque one has none.
struct TupleOrigin {
    std::string_view scheme;
    std::string_view host;
    std::optional<std::uint16_t> port;
    bool operator==(const TupleOrigin&) const = default;
};

bool has_tuple_origin(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == kLocalScheme;
}

// The address a blob: address carries in its path, which names the document that made the
// blob (https://w3c.github.io/FileAPI/#url-model).
std::optional<url::Url> blob_creator(const url::Url& blob) { return url::parse(blob.path()); }

std::optional<TupleOrigin> tuple_of(const url::Url& address) {
    const std::optional<std::string_view> host = address.host();
    if (!has_tuple_origin(address.scheme()) || !host || host->empty()) return std::nullopt;
    return TupleOrigin{address.scheme(), *host, address.port()};
}

}  // namespace

bool same_url_origin(const url::Url& a, const url::Url& b) {
    // A blob's creator is looked at one level deep: the address in its path is parsed, and
    // only one of the schemes above gives it an origin (a blob: in a blob: is opaque).
    const auto origin = [](const url::Url& address, std::optional<url::Url>& inner) -> std::optional<TupleOrigin> {
        if (address.scheme() != "blob") return tuple_of(address);
        inner = blob_creator(address);
        if (!inner || (inner->scheme() != "http" && inner->scheme() != "https" && inner->scheme() != kLocalScheme))
            return std::nullopt;
        return tuple_of(*inner);
    };
    std::optional<url::Url> inner_a, inner_b;  // the views below point into them
    const std::optional<TupleOrigin> left = origin(a, inner_a);
    const std::optional<TupleOrigin> right = origin(b, inner_b);
    return left && right && *left == *right;
}

}  // namespace shell
