// The compiled-in application configuration and the settings derived from the build.
#pragma once

#include <string>
#include <string_view>

#include "shell/config.h"

namespace ormel {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTrayId = "ormel-tray";
inline constexpr std::string_view kHiddenSwitch = "--hidden";
// Ends the running instance (the desktop entry's Quit action); starts nothing.
inline constexpr std::string_view kQuitSwitch = "--quit";

// The embedded browser's complete extra command line. WebKitGTK takes no command line; the
// shell meets the intent (a hidden or covered window's page keeps running at full speed)
// with the engine's own settings, and keeps the text for the record.
inline constexpr std::string_view kBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion "
    "--disable-background-timer-throttling --disable-renderer-backgrounding";
static_assert(kBrowserArgs.size() == 161);

// The service host as the build configured it, possibly with a port ("localhost:8443").
[[nodiscard]] std::string_view service_host_with_port();
// The service host alone, without a port: what every host comparison uses.
[[nodiscard]] const std::string& service_host();
// "https://<host[:port]>/ormel/login".
[[nodiscard]] const std::string& home_address();

// Splits "host[:port]" (or "[v6]:port") and returns the host part.
[[nodiscard]] std::string_view host_without_port(std::string_view host_with_port);

// Builds the configuration record. Throws only if memory runs out.
[[nodiscard]] shell::AppConfig build_config();

}  // namespace ormel
