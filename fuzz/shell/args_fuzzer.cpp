// Arbitrary bytes as a command request from a page: the JSON payload, the argument reader and
// the permission check must give a value or a defined error, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge_args.h"
#include "shell/permissions.h"

namespace {

const shell::ResolvedPermissions& table() {
    static const shell::ResolvedPermissions t = [] {
        shell::ResolvedPermissions r;
        const std::vector<shell::PermissionEntry> entries{
            {shell::PermissionEntry::Context::Local, std::nullopt, {"main"}},
            {shell::PermissionEntry::Context::Remote, shell::UrlPattern::parse("https://localhost:8443/*"), {"main"}}};
        for (const char* n : {"get_autostart", "notify", "open_external", "event:subscribe", "event:unsubscribe",
                              "set_autostart", "set_badge"})
            r.allowed.emplace_back(n, entries);
        return r;
    }();
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // First line: "<request name>\t<page address>"; the rest: the JSON arguments.
    const auto nl = input.find('\n');
    const std::string_view head = input.substr(0, nl == std::string_view::npos ? 0 : nl);
    const std::string_view body = nl == std::string_view::npos ? input : input.substr(nl + 1);
    const auto tab = head.find('\t');
    const std::string_view name = head.substr(0, tab);
    const std::string_view page = tab == std::string_view::npos ? std::string_view{} : head.substr(tab + 1);

    (void)shell::is_allowed(table(), name, shell::Caller{"main", page}, shell::LocalOrigin{"ormel", "app.invalid"});
    (void)shell::is_local_page(page, shell::LocalOrigin{"ormel", "app.invalid"});

    const auto args = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    for (const char* key : {"title", "body", "url", "count", "on", ""}) {
        (void)shell::args::string("notify", args, key);
        (void)shell::args::u32("set_badge", args, key);
        (void)shell::args::boolean("set_autostart", args, key);
        (void)shell::args::optional_string("notify", args, key);
    }
    return 0;
}
