// Telling the top document's navigations from a frame's with what the request itself carries.
#include <string>

#include "shell/shell.h"

namespace shell {

Initiator initiator_of(const url::Url& target, const std::optional<url::Url>& top, std::string_view referer,
                       std::string_view fetch_site) {
    // The browser's own navigations carry "none"; pages cannot set Sec- headers.
    if (fetch_site == "none") return Initiator::User;
    if (!top) return Initiator::TopDocument;
    // The Referer names the initiating document or its origin. A document may leave it out,
    // but never names another one.
    bool named_by_referer = false;
    if (!referer.empty()) {
        auto from = url::parse(referer);
        if (from && !same_url_origin(*from, *top)) return Initiator::OtherFrame;
        named_by_referer = static_cast<bool>(from);
    }
    // Sec-Fetch-Site relates the initiator to the target
    // (https://w3c.github.io/webappsec-fetch-metadata/#sec-fetch-site-header). Where the target
    // is of the top document's origin, only "same-origin" fits the top document; where it is
    // not, "same-origin" names an initiator of the target's origin, not the top document's.
    const bool same_origin = fetch_site == "same-origin";
    if (!fetch_site.empty() && same_url_origin(target, *top) != same_origin) return Initiator::OtherFrame;
    // Without a Referer (dropped by the initiator's policy, or by the step down to plain http)
    // and without same-origin metadata, a frame of another origin looks exactly like the top
    // document.
    if (named_by_referer || same_origin) return Initiator::TopDocument;
    return Initiator::Unproven;
}

}  // namespace shell
