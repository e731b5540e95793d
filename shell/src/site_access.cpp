#include "shell/site_access.h"

#include <array>
#include <utility>

#include "base/translation.h"

namespace shell {
namespace {

constexpr std::array<std::pair<SiteAccess, std::string_view>, 4> kNames{{
    {SiteAccess::Geolocation, "geolocation"},
    {SiteAccess::Camera, "camera"},
    {SiteAccess::Microphone, "microphone"},
    {SiteAccess::ClipboardRead, "clipboard-read"},
}};

bool has(std::span<const SiteAccess> kinds, SiteAccess kind) {
    for (SiteAccess k : kinds)
        if (k == kind) return true;
    return false;
}

}  // namespace

std::string_view site_access_name(SiteAccess kind) {
    for (const auto& [k, name] : kNames)
        if (k == kind) return name;
    return {};
}

std::optional<SiteAccess> site_access_from_name(std::string_view name) {
    for (const auto& [k, n] : kNames)
        if (n == name) return k;
    return std::nullopt;
}

std::optional<std::string> site_origin(const url::Url& page) {
    if ((page.scheme() != "https" && page.scheme() != "http") || !page.host() || page.host()->empty())
        return std::nullopt;
    return std::string(page.scheme()) + "://" + std::string(page.host_and_port());
}

std::string site_access_question(std::string_view site, std::span<const SiteAccess> kinds) {
    // The sentence is "<site> wants to <what>", <what> one or more of the phrases below, so
    // each phrase is written to follow "wants to" in its language.
    std::string wants;
    const bool camera = has(kinds, SiteAccess::Camera), microphone = has(kinds, SiteAccess::Microphone);
    auto add = [&](const char* what) {
        // TRANSLATORS: joins two things a site asks for, as in "know your location and use your camera".
        wants = wants.empty() ? std::string(what) : base::fill(base::tr("%1$s and %2$s"), {wants, what});
    };
    // TRANSLATORS: the phrases follow "wants to" in "<site> wants to ...".
    if (has(kinds, SiteAccess::Geolocation)) add(base::tr("know your location"));
    if (camera && microphone)
        add(base::tr("use your camera and microphone"));
    else if (camera)
        add(base::tr("use your camera"));
    else if (microphone)
        add(base::tr("use your microphone"));
    if (has(kinds, SiteAccess::ClipboardRead)) add(base::tr("see what you copied"));
    if (wants.empty()) wants = base::tr("use a device of yours");
    // TRANSLATORS: the permission bar's question; %1$s is the site ("https://example.com"),
    // %2$s what it asks for, one or more of the phrases above.
    return base::fill(base::tr("%1$s wants to %2$s"), {site, wants});
}

}  // namespace shell
