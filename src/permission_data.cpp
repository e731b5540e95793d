#include "permission_data.h"

#include "config.h"

namespace ormel {
namespace {

shell::PermissionData make_permission_data() {
    shell::PermissionData data;

    // Two permissions per command; no grant uses the deny ones.
    for (std::string_view prefix : {"allow-", "deny-"})
        for (std::string_view command : kCommandNames) {
            shell::Permission p;
            p.identifier = permission_id(prefix, command);
            (prefix == "allow-" ? p.allow : p.deny).emplace_back(command);
            data.permissions.push_back(std::move(p));
        }

    shell::Grant grant;
    grant.identifier = "main-window";
    grant.windows = {std::string(kMainWindow)};
    grant.local = true;
    grant.remote_urls = {service_origin_pattern()};
    for (std::string_view command : kCommandNames) grant.permissions.push_back(permission_id("allow-", command));
    grant.permissions.emplace_back(shell::kEventSubscribe);
    grant.permissions.emplace_back(shell::kEventUnsubscribe);
    data.grants.push_back(std::move(grant));

    // The grant resolved by request name, sorted as the bridge's table lists them.
    const std::array<std::string_view, 7> names = {"get_autostart", "notify",        "open_external",
                                                   shell::kEventSubscribe, shell::kEventUnsubscribe,
                                                   "set_autostart", "set_badge"};
    for (std::string_view name : names) {
        std::vector<shell::PermissionEntry> entries;
        entries.push_back({shell::PermissionEntry::Context::Local, "", {std::string(kMainWindow)}});
        entries.push_back(
            {shell::PermissionEntry::Context::Remote, service_origin_pattern(), {std::string(kMainWindow)}});
        data.resolved.allowed.emplace_back(std::string(name), std::move(entries));
    }
    data.resolved.covers_app_commands = true;
    return data;
}

}  // namespace

std::string permission_id(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

std::string service_origin_pattern() { return "https://" + service_host() + "/*"; }

const shell::PermissionData& permission_data() {
    static const shell::PermissionData data = make_permission_data();
    return data;
}

}  // namespace ormel
