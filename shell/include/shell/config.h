// The application configuration the shell is built from. The program compiles its values in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_set.h"
#include "shell/permissions.h"

namespace shell {

// The shell's private scheme for local content and its fixed host. ".invalid" is reserved,
// so no real server can ever answer for it, and it can never equal the service host.
inline constexpr std::string_view kLocalScheme = "ormel";
inline constexpr std::string_view kLocalHost = "app.invalid";

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string description;
    std::string package_name;
    std::string identifier;  // reverse-domain application identifier
    PageSet pages;
    PermissionData permissions;
    std::optional<std::string> content_security_policy;  // none
    bool global_bridge = true;                           // page-side bridge object injected
    std::string local_origin_scheme = "http";

    // Demo and test builds only: a certificate (PEM) accepted for these hosts on top of the
    // system store. Empty in release builds; never settable at run time.
    std::string_view extra_trusted_certificate_pem;
    std::vector<std::string> extra_trusted_certificate_hosts;
};

}  // namespace shell
