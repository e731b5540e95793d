// What a page may ask the user for through the engine (its location, camera, microphone,
// what was copied), as the shell reports it to the program. Whether a page gets it is the
// program's decision; the shell asks the user when told to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace shell {

enum class SiteAccess : unsigned char { Geolocation, Camera, Microphone, ClipboardRead };

// The stable name of each kind, as it is stored and as the engine's permission queries name
// it: "geolocation", "camera", "microphone", "clipboard-read".
[[nodiscard]] std::string_view site_access_name(SiteAccess kind);
[[nodiscard]] std::optional<SiteAccess> site_access_from_name(std::string_view name);

// "https://host[:port]" for an http or https address; nullopt for any other (a local page, a
// blob:, about: or data: address has no site to remember an answer for).
[[nodiscard]] std::optional<std::string> site_origin(const url::Url& page);

// The prompt's question: "<site> wants to know your location", "... to use your camera and
// microphone", "... to see what you copied". `site` as the user should read it.
[[nodiscard]] std::string site_access_question(std::string_view site, std::span<const SiteAccess> kinds);

enum class SiteAccessAnswer { Allow, Deny, Ask };

// One remembered answer of a site, as the user sees it and may take it back.
struct RememberedSiteAccess {
    SiteAccess kind = SiteAccess::Geolocation;
    bool allowed = false;
    bool operator==(const RememberedSiteAccess&) const = default;
};

struct SiteAccessHandlers {
    // For a request of the window's top document `page`, asking for all of `kinds` at once:
    // allow or deny it without a word, or ask the user. Empty: every request is denied.
    std::function<SiteAccessAnswer(const url::Url& page, std::span<const SiteAccess> kinds)> decide;
    // The user's answer to a prompt for `page`, to be applied next time.
    std::function<void(const url::Url& page, std::span<const SiteAccess> kinds, bool allowed)> remember;
    // The answers remembered for the site of `page`, in the kinds' order. Without this handler
    // the window offers no way to see them.
    std::function<std::vector<RememberedSiteAccess>(const url::Url& page)> remembered;
    // Takes back the remembered answer for `kind` of the site of `page`: the next request asks.
    std::function<void(const url::Url& page, SiteAccess kind)> forget;
};

}  // namespace shell
