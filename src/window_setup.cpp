#include "window_setup.h"

#include <algorithm>
#include <memory>

#include "base/translation.h"
#include "commands.h"
#include "config.h"
#include "desktop/zoom_level.h"
#include "downloads.h"
#include "navigation.h"
#include "pages.h"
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

std::string launcher_page(const shell::PageSet& pages, std::string_view language) {
    auto has = [&](const std::string& key) {
        return std::any_of(pages.files.begin(), pages.files.end(), [&](const auto& f) { return f.key == key; });
    };
    // A language name is letters and at most a country after "_" ("pt_BR"); a modifier
    // ("sr@latin") or a character set is not part of the page's name.
    const std::string_view name = language.substr(0, language.find_first_of(".@"));
    for (std::string_view candidate : {name, name.substr(0, name.find('_'))}) {
        if (candidate.empty() || !std::all_of(candidate.begin(), candidate.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            }))
            continue;
        std::string page = std::string(candidate) + "/index.html";
        if (has("/" + page)) return page;
    }
    return "index.html";
}

bool takes_dropped_files(const url::Url& page, const url::Url& service_origin) {
    return (page.scheme() == "https" || page.scheme() == "http") && shell::same_url_origin(page, service_origin);
}

shell::WindowSpec main_window_spec(shell::App& app, bool visible, DesktopServices& desktop) {
    auto policy = std::make_shared<NavigationPolicy>(
        service_host(), app.local_origin(), [services = &desktop](const url::Url& address) {
            // The window stays where it is whatever the default browser does.
            shell::log::dropped(kLogDomain, open_outside(*services, address),
                                "the default browser did not take an address");
        });

    shell::WindowSpec spec;
    spec.label = std::string(kMainWindow);
    // The page speaks the language the program's texts are in, so a user whose language has
    // no catalogue gets English throughout.
    spec.start_page = launcher_page(embedded_pages(), base::catalogue_language());
    spec.title = "Ormel";
    spec.navigation_handler = [policy](const url::Url& target, const shell::NavigationInfo& info) {
        return policy->allow_navigation(target, info);
    };
    spec.downloads = download_handlers(app, desktop);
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

shell::Result<void> setup(shell::App& app, DesktopServices& desktop) {
    const bool hidden = has_hidden_switch(app.args());
    TRY(app.create_window(main_window_spec(app, !hidden, desktop)));
    // Nobody keeps the handle: later code finds the window by its label.
    return build_tray(app, desktop);
}

}  // namespace ormel
