#include "shell/site_access.h"

#include <array>
#include <utility>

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
    std::string wants;
    const bool camera = has(kinds, SiteAccess::Camera), microphone = has(kinds, SiteAccess::Microphone);
    auto add = [&](std::string_view what) {
        if (!wants.empty()) wants += " and ";
        wants += what;
    };
    if (has(kinds, SiteAccess::Geolocation)) add("know your location");
    if (camera && microphone)
        add("use your camera and microphone");
    else if (camera)
        add("use your camera");
    else if (microphone)
        add("use your microphone");
    if (has(kinds, SiteAccess::ClipboardRead)) add("see what you copied");
    if (wants.empty()) wants = "use a device of yours";
    return std::string(site) + " wants to " + wants;
}

}  // namespace shell
