#include "tray.h"

#include "activation.h"
#include "commands.h"
#include "config.h"
#include "images.h"
#include "shell/image.h"
#include "base/translation.h"
#include "shell/log.h"

namespace ormel {

namespace {
constexpr std::string_view kLogDomain = "ormel-tray";

shell::Result<void> build_tray_with(shell::App& app, DesktopServices& desktop, shell::Image icon) {
    auto open = shell::MenuItem::normal(std::string(kOpenItem), base::tr("Open Ormel"));
    // A failed query shows the item unchecked.
    const bool registered = desktop.autostart_enabled().value_or(false);
    auto autostart = shell::MenuItem::check(std::string(kAutostartItem), base::tr("Start when I log in"), registered);
    auto quit = shell::MenuItem::normal(std::string(kQuitItem), base::tr("Quit"));
    auto separator = shell::MenuItem::separator();
    shell::Menu menu{{open, autostart, separator, quit}};

    shell::TraySpec spec;
    spec.id = std::string(kTrayId);
    spec.icon = std::move(icon);
    spec.tooltip = "Ormel";
    spec.menu = std::move(menu);
    spec.menu_on_left_click = false;
    spec.on_event = handle_tray_event;
    spec.on_host_change = on_tray_host_change;
    // The menu handler keeps the check item for the program's life, to set its mark later.
    spec.on_menu = [autostart, desktop = &desktop](shell::App& a, std::string_view item_id) {
        handle_tray_menu(a, *desktop, *autostart, item_id);
    };
    TRY(app.create_tray(std::move(spec)));
    return {};
}

}  // namespace

shell::Result<void> build_tray(shell::App& app, DesktopServices& desktop) {
    std::optional<shell::Image> icon = embedded_tray_icon(false);
    if (!icon) return build_tray(app, desktop, images::tray_png());  // names the decoder's error
    return build_tray_with(app, desktop, std::move(*icon));
}

shell::Result<void> build_tray(shell::App& app, DesktopServices& desktop, std::span<const std::uint8_t> tray_png) {
    auto icon = shell::decode_png(tray_png);
    if (!icon) return shell::fail("the tray image", icon.error());
    return build_tray_with(app, desktop, std::move(icon).value());
}

void handle_tray_event(shell::App& app, const shell::TrayEvent& event) {
    if (event.kind == shell::TrayEvent::Kind::Click && event.button == shell::TrayEvent::Button::Left &&
        event.state == shell::TrayEvent::State::Up)
        show_main_window(app);
}

void handle_tray_menu(shell::App& app, DesktopServices& desktop, shell::MenuItem& autostart_item,
                      std::string_view item_id) {
    if (item_id == kOpenItem) {
        show_main_window(app);
    } else if (item_id == kAutostartItem) {
        // Decide on the real state, so a stale check mark never turns the action the wrong way.
        const bool was_on = desktop.autostart_enabled().value_or(false);
        const shell::Result<void> changed = was_on ? desktop.disable_autostart() : desktop.enable_autostart();
        // The menu has no place for the text: the log does, and the mark shows what holds now.
        if (!changed) shell::log::warning(kLogDomain, "start at login was not changed: " + changed.error().message);
        shell::log::dropped(kLogDomain, autostart_item.set_checked(desktop.autostart_enabled().value_or(false)),
                            "the menu's check mark");
    } else if (item_id == kQuitItem) {
        app.exit(0);
    }
}

}  // namespace ormel
