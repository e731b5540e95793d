/*
 * Holds the remembered answers in a map by site and kind, and mirrors it to the store. init fills
 * the map from the saved text, answer reads only the map, and each change made by remember or
 * forget goes through save, which writes the whole map again.
 */
#include "desktop/site_permissions.h"

#include <utility>

#include "shell/log.h"

namespace ormel::desktop {
namespace {
constexpr std::string_view kLogDomain = "ormel-permissions";
}  // namespace

SitePermissionService::SitePermissionService(std::unique_ptr<TextStore> store) : store_(std::move(store)) {}

shell::Result<SitePermissionService::Flow> SitePermissionService::init(shell::App& /*app*/) {
    // A file that is missing, unreadable or damaged means nothing is remembered: the pages ask
    // again, and the next answer writes a sound file.
    if (store_) {
        if (auto text = store_->load()) answers_ = parse_site_permissions(*text);
    }
    return Flow{};
}

std::optional<bool> SitePermissionService::answer(std::string_view origin, shell::SiteAccess kind) const {
    const auto site = answers_.find(origin);
    if (site == answers_.end()) return std::nullopt;
    const auto found = site->second.find(kind);
    // A site known only for another kind still has no answer for this one.
    if (found == site->second.end()) return std::nullopt;
    return found->second;
}

void SitePermissionService::remember(std::string_view origin, std::span<const shell::SiteAccess> kinds, bool allowed) {
    if (kinds.empty()) return;
    auto site = answers_.find(origin);
    if (site == answers_.end()) site = answers_.emplace(std::string(origin), SiteAnswers{}).first;
    // An earlier answer for the same kind is overwritten; the save below runs once, however many
    // kinds were given.
    for (shell::SiteAccess kind : kinds) site->second[kind] = allowed;
    save(origin);
}

void SitePermissionService::forget(std::string_view origin, shell::SiteAccess kind) {
    const auto site = answers_.find(origin);
    // Nothing was remembered, so nothing changes and the file is not written.
    if (site == answers_.end() || site->second.erase(kind) == 0) return;
    if (site->second.empty()) answers_.erase(site);
    shell::log::debug(kLogDomain,
                      std::string(origin) + ": " + std::string(shell::site_access_name(kind)) + " forgotten");
    save(origin);
}

void SitePermissionService::save(std::string_view origin) {
    // Without a store the answers last only as long as this object.
    if (!store_) return;
    if (auto saved = store_->save(serialize_site_permissions(answers_)); !saved)
        shell::log::warning(kLogDomain,
                            "the answer for " + std::string(origin) + " is not saved: " + saved.error().message);
}

}  // namespace ormel::desktop
