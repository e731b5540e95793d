#include "desktop/site_permission_file.h"

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace ormel::desktop {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kAllow = "allow";
constexpr std::string_view kDeny = "deny";

// Only an origin exactly as site_origin() writes it names a site: anything else could never
// match a request and would only grow the file.
bool is_site_origin(const std::string& text) {
    auto parsed = url::parse(text);
    if (!parsed) return false;
    auto origin = shell::site_origin(*parsed);
    return origin && *origin == text;
}

}  // namespace

std::string serialize_site_permissions(const SitePermissionMap& answers) {
    Json document = Json::object();
    for (const auto& [origin, kinds] : answers) {
        if (kinds.empty()) continue;
        Json entry = Json::object();
        for (const auto& [kind, allowed] : kinds)
            entry[std::string(shell::site_access_name(kind))] = allowed ? kAllow : kDeny;
        document[origin] = std::move(entry);
    }
    return document.dump(2) + "\n";
}

SitePermissionMap parse_site_permissions(std::string_view text) {
    SitePermissionMap answers;
    if (text.size() > kMaxSitePermissionFileBytes) return answers;
    // No exceptions: a parse error, trailing bytes included, gives a discarded value.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return answers;
    for (const auto& [origin, entry] : document.items()) {
        if (!entry.is_object() || !is_site_origin(origin)) continue;
        SiteAnswers kinds;
        for (const auto& [name, value] : entry.items()) {
            const auto kind = shell::site_access_from_name(name);
            if (!kind || !value.is_string()) continue;
            const auto& answer = value.get_ref<const std::string&>();
            if (answer == kAllow || answer == kDeny) kinds[*kind] = answer == kAllow;
        }
        if (!kinds.empty()) answers.emplace(origin, std::move(kinds));
    }
    return answers;
}

}  // namespace ormel::desktop
