/*
 * Decides whether a page may use a protected browser feature, and builds the handlers through
 * which a window decides, stores, lists and forgets the answers. The rule itself is a plain
 * function over a lookup, and the handlers feed it from the site-permission service. Each handler
 * finds that service anew on every call and keeps only a pointer to the application, which
 * therefore has to outlive them. Deciding and storing are limited to the service origin; listing
 * and forgetting are not.
 */
#include "site_access.h"

#include "config.h"
#include "desktop/site_permissions.h"

namespace ormel {

shell::SiteAccessAnswer decide_site_access(const url::Url& page, const url::Url& service_origin,
                                           std::span<const shell::SiteAccess> kinds,
                                           const RememberedAnswer& remembered) {
    using Answer = shell::SiteAccessAnswer;
    // An empty request has to be refused here: the loop below would leave all_allowed true and
    // answer Allow.
    if (kinds.empty() || !shell::same_url_origin(page, service_origin)) return Answer::Deny;
    const auto origin = shell::site_origin(page);
    if (!origin) return Answer::Deny;
    bool all_allowed = true;
    for (shell::SiteAccess kind : kinds) {
        const std::optional<bool> answer = remembered ? remembered(*origin, kind) : std::nullopt;
        // One refusal settles the whole request: location allowed and camera denied gives Deny. An
        // unanswered kind equals neither false nor true, so it only clears all_allowed and the
        // result becomes Ask.
        if (answer == false) return Answer::Deny;
        all_allowed = all_allowed && answer == true;
    }
    return all_allowed ? Answer::Allow : Answer::Ask;
}

shell::SiteAccessHandlers site_access_handlers(shell::App& app) {
    shell::SiteAccessHandlers handlers;
    handlers.decide = [app_ptr = &app, service = service_origin().url](const url::Url& page,
                                                                       std::span<const shell::SiteAccess> kinds) {
        // Without the service nothing is remembered, and every request is asked.
        auto* answers = app_ptr->service<desktop::SitePermissionService>();
        RememberedAnswer remembered;
        if (answers)
            remembered = [answers](std::string_view origin, shell::SiteAccess kind) {
                return answers->answer(origin, kind);
            };
        return decide_site_access(page, service, kinds, remembered);
    };
    handlers.remember = [app_ptr = &app, service = service_origin().url](
                            const url::Url& page, std::span<const shell::SiteAccess> kinds, bool allowed) {
        auto* answers = app_ptr->service<desktop::SitePermissionService>();
        const auto origin = shell::site_origin(page);
        if (!answers || !origin || !shell::same_url_origin(page, service)) return;
        answers->remember(*origin, kinds, allowed);
    };
    handlers.remembered = [app_ptr = &app](const url::Url& page) {
        std::vector<shell::RememberedSiteAccess> list;
        auto* answers = app_ptr->service<desktop::SitePermissionService>();
        const auto origin = shell::site_origin(page);
        if (!answers || !origin) return list;
        const desktop::SitePermissionMap all = answers->answers();
        if (const auto site = all.find(*origin); site != all.end())
            for (const auto& [kind, allowed] : site->second) list.push_back({kind, allowed});
        return list;
    };
    handlers.forget = [app_ptr = &app](const url::Url& page, shell::SiteAccess kind) {
        auto* answers = app_ptr->service<desktop::SitePermissionService>();
        if (const auto origin = shell::site_origin(page); answers && origin) answers->forget(*origin, kind);
    };
    return handlers;
}

}  // namespace ormel
