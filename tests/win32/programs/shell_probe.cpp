// The Win32 window shell on its own, for test_shell.py: a hidden window "main" and a tray
// icon "probe" showing the badge dot, whose corners are transparent. What the tests do to the icon (a left click, its
// menu) makes the probe act from another thread, as the notification system's callback does:
// the operations travel to the UI thread and are applied there. Each outcome is one line on
// standard output.
//
// Menu: "image" sets the program's tray image and a tooltip, "overlay" sets the overlay of
// the window's taskbar button, "quit" ends with 0.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "images.h"
#include "shell/builder.h"
#include "shell/image.h"
#include "shell/menu.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

shell::Image decoded(std::span<const std::uint8_t> png) {
    auto image = shell::decode_png(png);
    return image ? std::move(image).value() : shell::Image{};
}

// Runs `work` on a thread of its own and waits for it, so the UI thread is busy meanwhile and
// only the posted operations can reach the window and the tray.
void from_another_thread(const std::function<void()>& work) { std::thread(work).join(); }

}  // namespace

int wmain() {
    shell::Builder builder;
    builder.setup([](shell::App& app) -> shell::Result<void> {
        shell::WindowSpec window;
        window.label = "main";
        window.start_page = "index.html";
        window.title = "Probe";
        window.visible = false;
        if (auto made = app.create_window(std::move(window)); !made) return shell::fail(made.error().message);

        shell::TraySpec tray;
        tray.id = "probe";
        tray.icon = decoded(ormel::images::badge_dot_png());
        tray.tooltip = "Probe";
        tray.menu.items = {shell::MenuItem::normal("image", "Image"), shell::MenuItem::normal("overlay", "Overlay"),
                           shell::MenuItem::separator(), shell::MenuItem::normal("quit", "Quit")};
        tray.menu_on_left_click = false;
        tray.on_event = [](shell::App&, const shell::TrayEvent& event) {
            if (event.kind == shell::TrayEvent::Kind::Click)
                say(std::string("click ") + (event.button == shell::TrayEvent::Button::Left ? "left " : "other ") +
                    (event.state == shell::TrayEvent::State::Up ? "up" : "down"));
        };
        tray.on_menu = [](shell::App& a, std::string_view item) {
            if (item == "image") {
                shell::Tray* icon = a.tray("probe");
                from_another_thread([&a] {
                    a.post([](shell::App& ui) {
                        shell::Tray* t = ui.tray("probe");
                        const bool image = t && t->set_icon(decoded(ormel::images::tray_png())).ok();
                        const bool tip = t && t->set_tooltip("Probe: 3 new").ok();
                        say(std::string("image ") + (image && tip ? "ok" : "failed"));
                    });
                });
                say(icon ? "image posted" : "image: no icon");
            } else if (item == "overlay") {
                shell::Window* main = a.window("main");
                const shell::Image dot = decoded(ormel::images::badge_dot_png());
                // From another thread the operation is posted and answers at once.
                from_another_thread(
                    [&] { say(main && main->set_overlay_icon(&dot, 3).ok() ? "overlay posted" : "overlay refused"); });
                // On the UI thread it is applied now and answers with its outcome.
                say(main && main->set_overlay_icon(nullptr, 0).ok() ? "overlay cleared" : "overlay failed");
            } else if (item == "quit") {
                a.exit(0);
            }
        };
        if (auto made = app.create_tray(std::move(tray)); !made) return shell::fail(made.error().message);
        say("ready");
        return {};
    });
    shell::AppConfig config;
    config.product_name = "Probe";
    config.identifier = "com.pellimar.ormel.shell-probe";
    auto app = std::move(builder).build(std::move(config), {"shell_probe.exe"});
    if (!app) {
        say("build failed: " + app.error().message);
        return 1;
    }
    return (*app)->run();
}
