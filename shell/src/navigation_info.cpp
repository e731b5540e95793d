// Telling the top document's navigations from a frame's with what the request itself carries.
#include <string>

#include "shell/shell.h"

namespace shell {

bool same_url_origin(const url::Url& a, const url::Url& b) {
    return a.scheme() == b.scheme() && a.host() && b.host() && *a.host() == *b.host() && a.port() == b.port();
}

Initiator initiator_of(const url::Url& target, const std::optional<url::Url>& top, std::string_view referer,
                       std::string_view fetch_site) {
    // The browser's own navigations carry "none"; pages cannot set Sec- headers.
    if (fetch_site == "none") return Initiator::User;
    if (!top) return Initiator::TopDocument;
    // The Referer names the initiating document or its origin. A document may leave it out,
    // but never names another one.
    if (!referer.empty()) {
        auto from = url::parse(referer);
        if (from && !same_url_origin(*from, *top)) return Initiator::OtherFrame;
    }
    // Sec-Fetch-Site relates the initiator to the target
    // (https://w3c.github.io/webappsec-fetch-metadata/#sec-fetch-site-header). Where the target
    // is of the top document's origin, only "same-origin" fits the top document; where it is
    // not, "same-origin" names an initiator of the target's origin, not the top document's.
    if (!fetch_site.empty()) {
        const bool target_is_top = same_url_origin(target, *top);
        if (target_is_top != (fetch_site == "same-origin")) return Initiator::OtherFrame;
    }
    return Initiator::TopDocument;
}

}  // namespace shell
