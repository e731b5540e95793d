#include "permission_data.h"

#include <algorithm>
#include <vector>

#include "commands.h"

namespace ormel {
namespace {

// The bridge's event requests sit in the resolved table between the commands named up to this
// one and the rest: the order the bridge's table has always had.
constexpr std::string_view kLastCommandBeforeEvents = "open_external";

shell::UrlPattern service_origin_pattern(const ServiceOrigin& origin) {
    // Built from the parsed host, so nothing is parsed again.
    return {"https://" + origin.host + "/*", "https", origin.host, "/", true};
}

// Resolves the grant by request name: an allow permission gives the requests it allows, a
// bridge request is granted by its own name; each gets the grant's places and windows.
shell::ResolvedPermissions resolve(const std::vector<shell::Permission>& permissions, const shell::Grant& grant) {
    std::vector<std::string> commands, bridge_requests;
    for (const std::string& id : grant.permissions) {
        const auto it = std::ranges::find(permissions, id, &shell::Permission::identifier);
        if (it != permissions.end())
            commands.insert(commands.end(), it->allow.begin(), it->allow.end());
        else if (id.find(':') != std::string::npos)
            bridge_requests.push_back(id);  // "event:subscribe", ...
    }
    std::vector<std::string> names;
    for (const std::string& c : commands)
        if (c <= kLastCommandBeforeEvents) names.push_back(c);
    names.insert(names.end(), bridge_requests.begin(), bridge_requests.end());
    for (const std::string& c : commands)
        if (c > kLastCommandBeforeEvents) names.push_back(c);

    std::vector<shell::PermissionEntry> entries;
    if (grant.local) entries.push_back({shell::PermissionEntry::Context::Local, std::nullopt, grant.windows});
    for (const shell::UrlPattern& pattern : grant.remote_urls)
        entries.push_back({shell::PermissionEntry::Context::Remote, pattern, grant.windows});

    shell::ResolvedPermissions resolved;
    for (std::string& name : names) resolved.allowed.emplace_back(std::move(name), entries);
    resolved.covers_app_commands = true;
    return resolved;
}

}  // namespace

std::string permission_id(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

shell::PermissionData derive_permission_data(std::span<const std::string_view> commands, const ServiceOrigin& origin) {
    shell::PermissionData data;

    // Two permissions per command; no grant uses the deny ones.
    for (std::string_view prefix : {"allow-", "deny-"})
        for (std::string_view command : commands) {
            shell::Permission p;
            p.identifier = permission_id(prefix, command);
            (prefix == "allow-" ? p.allow : p.deny).emplace_back(command);
            data.permissions.push_back(std::move(p));
        }

    shell::Grant grant;
    grant.identifier = "main-window";
    grant.windows = {std::string(kMainWindow)};
    grant.local = true;
    grant.remote_urls = {service_origin_pattern(origin)};
    for (std::string_view command : commands) grant.permissions.push_back(permission_id("allow-", command));
    grant.permissions.emplace_back(shell::kEventSubscribe);
    grant.permissions.emplace_back(shell::kEventUnsubscribe);

    data.resolved = resolve(data.permissions, grant);
    data.grants.push_back(std::move(grant));
    return data;
}

const shell::PermissionData& permission_data() {
    static const shell::PermissionData data = [] {
        std::vector<std::string_view> names;
        for (const Command& command : command_table()) names.push_back(command.name);
        return derive_permission_data(names, service_origin());
    }();
    return data;
}

}  // namespace ormel
