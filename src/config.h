// The compiled-in application configuration and the settings derived from the build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/config.h"
#include "shell/shell.h"
#include "command_line.h"
#include "url/url.h"

namespace ormel {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTrayId = "ormel-tray";

// The embedded browser's complete extra command line. WebKitGTK takes no command line; the
// shell meets the intent (a hidden or covered window's page keeps running at full speed)
// with the engine's own settings, and keeps the text for the record.
inline constexpr std::string_view kBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion "
    "--disable-background-timer-throttling --disable-renderer-backgrounding";
static_assert(kBrowserArgs.size() == 161);

// The launcher page's background, light and dark (offline/index.html): the window shows it
// until the page paints.
inline constexpr shell::PageBackground kLauncherBackground{0xfbf8f2, 0x13110d};

// The service origin: https on the service host, parsed once from the build's setting.
struct ServiceOrigin {
    std::string host;           // serialized, without the port: what every host comparison uses
    std::string host_and_port;  // as addresses write it; a default port is left out
    url::Url url;               // "https://<host[:port]>/"
};

// "host", "host:port" or "[v6]:port", and nothing else (no user, path, query or fragment);
// nullopt otherwise.
[[nodiscard]] std::optional<ServiceOrigin> parse_service_origin(std::string_view host_with_port);

// The build's service origin, parsed at the first call, which building the configuration
// makes. Throws std::invalid_argument when the build's setting does not parse, so start-up
// ends there rather than with a window no service page can use.
[[nodiscard]] const ServiceOrigin& service_origin();
// The service host alone: service_origin().host.
[[nodiscard]] const std::string& service_host();
// "https://<host[:port]>/ormel/login".
[[nodiscard]] const std::string& home_address();

// Builds the configuration record. Throws if memory runs out or the service host does not parse.
[[nodiscard]] shell::AppConfig build_config();

}  // namespace ormel
