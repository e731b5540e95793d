#include "window_setup.h"

#include <algorithm>
#include <memory>

#include "commands.h"
#include "config.h"
#include "desktop/zoom_level.h"
#include "downloads.h"
#include "navigation.h"
#include "shell/log.h"
#include "site_access.h"
#include "tray.h"

namespace ormel {
namespace {
constexpr std::string_view kLogDomain = "ormel-navigation";
}  // namespace

bool has_hidden_switch(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), kHiddenSwitch) != args.end();
}

bool takes_dropped_files(const url::Url& page, const url::Url& service_origin) {
    return (page.scheme() == "https" || page.scheme() == "http") && shell::same_url_origin(page, service_origin);
}

shell::WindowSpec main_window_spec(shell::App& app, bool visible, DesktopSource desktop_source) {
    // The window and its policy live as long as the application, so the handle stays valid.
    auto policy = std::make_shared<NavigationPolicy>(
        service_host(), [app_ptr = &app, source = desktop_source](const url::Url& address) {
            // The window stays where it is whatever the default browser does.
            if (auto opened = open_outside(*source(*app_ptr), address); !opened)
                shell::log::debug(kLogDomain, "the default browser did not take an address: " + opened.error().message);
        });

    shell::WindowSpec spec;
    spec.label = std::string(kMainWindow);
    spec.start_page = "index.html";
    spec.title = "Ormel";
    spec.navigation_handler = [policy](const url::Url& target, const shell::NavigationInfo& info) {
        return policy->allow_navigation(target, info);
    };
    spec.downloads = download_handlers(app, std::move(desktop_source));
    spec.site_access = site_access_handlers(app);
    spec.file_drop_interception = false;
    spec.takes_dropped_files = [service = service_origin().url](const url::Url& page) {
        return takes_dropped_files(page, service);
    };
    spec.zoom_shortcuts = true;
    // The service lives as long as the application, and so does the window.
    if (auto* zoom = app.service<desktop::ZoomLevelService>()) {
        spec.zoom_level = zoom->level();
        spec.on_zoom_changed = [zoom](double level) { zoom->remember(level); };
    }
    spec.browser_args = std::string(kBrowserArgs);
    spec.inner_size = {1200, 800};
    spec.min_inner_size = shell::LogicalSize{420, 500};
    spec.visible = visible;
    spec.start_background = kLauncherBackground;
    return spec;
}

shell::Result<void> setup(shell::App& app, const DesktopSource& desktop_source) {
    const bool hidden = has_hidden_switch(app.args());
    auto window = app.create_window(main_window_spec(app, !hidden, desktop_source));
    if (!window) return shell::fail(window.error().message);
    // Nobody keeps the handle: later code finds the window by its label.
    return build_tray(app, desktop_source);
}

}  // namespace ormel
