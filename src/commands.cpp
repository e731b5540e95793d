#include "commands.h"

#include <algorithm>
#include <array>

#include "activation.h"
#include "base/text.h"
#include "base/translation.h"
#include "config.h"
#include "images.h"
#include "ormel/build_info.h"
#include "shell/bridge_args.h"
#include "shell/image.h"
#include "shell/log.h"

namespace ormel {

namespace {

constexpr std::string_view kLogDomain = "ormel-commands";

// What the page would not act on goes on without it; the error leaves a debug line.
template <class T>
void drop(const shell::Result<T>& result, std::string_view what) {
    shell::log::dropped(kLogDomain, result, what);
}

std::optional<shell::Image> decoded(std::span<const std::uint8_t> png) {
    auto image = shell::decode_png(png);
    if (!image) return std::nullopt;
    return std::move(image).value();
}

}  // namespace

BadgeImages decode_badge_images(std::span<const std::uint8_t> tray_png, std::span<const std::uint8_t> tray_with_dot_png,
                                std::span<const std::uint8_t> badge_dot_png) {
    return {decoded(tray_png), decoded(tray_with_dot_png), decoded(badge_dot_png)};
}

std::optional<shell::Image> decode_sizes(std::span<const std::span<const std::uint8_t>> pngs) {
    if (pngs.empty()) return std::nullopt;
    std::optional<shell::Image> image = decoded(pngs.front());
    if (!image) return std::nullopt;
    for (const auto& png : pngs.subspan(1))
        if (auto other = decoded(png)) image->other_sizes.push_back(std::move(*other));
    return image;
}

std::optional<shell::Image> embedded_tray_icon(bool with_dot) {
    using Png = std::span<const std::uint8_t>;
    const std::array<Png, 4> plain = {images::tray_png(), images::tray_22_png(), images::tray_48_png(),
                                      images::tray_64_png()};
    const std::array<Png, 4> dotted = {images::tray_with_dot_png(), images::tray_with_dot_22_png(),
                                       images::tray_with_dot_48_png(), images::tray_with_dot_64_png()};
    auto icon = decode_sizes(with_dot ? dotted : plain);
    // The installed icon is the plain picture; the dot is the program's own.
    if (icon && !with_dot) icon->theme_name = std::string(build::kIdentifier);
    return icon;
}

const BadgeImages& embedded_badge_images() {
    // The bytes are compiled in, so the result never changes: one decode per process.
    static const BadgeImages images = [] {
        BadgeImages out = decode_badge_images(images::tray_png(), images::tray_with_dot_png(), images::badge_dot_png());
        out.tray = embedded_tray_icon(false);
        out.tray_with_dot = embedded_tray_icon(true);
        return out;
    }();
    return images;
}

std::string badge_tooltip(std::uint32_t count) {
    if (count == 0) return "Ormel";
    // TRANSLATORS: the tray icon's tooltip while there are unread items; %s is their number.
    return base::fill(base::tr_plural("Ormel: %s new", "Ormel: %s new", count), {std::to_string(count)});
}

std::optional<url::Url> web_address(std::string_view text) { return url::parse_web_address(text); }

shell::Result<void> open_outside(DesktopServices& desktop, const url::Url& address) {
    return desktop.open_link(address.href());
}

shell::Result<void> notify(shell::App& app, DesktopServices& desktop, std::string_view title, std::string_view body,
                           const std::optional<std::string>& url) {
    const std::string cut_title(base::cut_code_points(title, kTitleLimit));
    const std::string cut_body(base::cut_code_points(body, kBodyLimit));

    desktop::DesktopNotification notification;
    notification.app_id = app.config().identifier;
    notification.title = cut_title;
    notification.body = cut_body;
    // The activation may come from another thread and long after this command; it works on
    // its own copies and asks the UI thread to act.
    notification.on_activated = [app_ptr = &app, url](std::string_view /*activation_args*/) {
        app_ptr->post([url](shell::App& ui) {
            show_main_window(ui);
            if (!url) return;
            if (shell::Window* window = ui.window(kMainWindow))
                drop(window->emit(kOpenUrlEvent, shell::Json(*url)), "emit open-url");
        });
    };
    const shell::Result<void> shown = desktop.show_desktop_notification(std::move(notification));
    if (shown) return {};

    // The first error is dropped; the fallback carries no url and no activation.
    drop(shown, "desktop notification, showing the fallback");
    return desktop.show_fallback_notification(cut_title, cut_body);
}

shell::Result<void> set_badge(shell::App& app, std::uint32_t count, const BadgeImages& images) {
    shell::Window* window = app.window(kMainWindow);
    if (!window) return shell::fail("no window");

    // The overlay: the dot for a count above zero, cleared for 0 or when the dot could not be
    // decoded.
    const shell::Image* dot = count > 0 && images.badge_dot ? &*images.badge_dot : nullptr;
    drop(window->set_overlay_icon(dot, dot ? count : 0), "badge overlay");

    if (shell::Tray* tray = app.tray(kTrayId)) {
        // An image that could not be decoded leaves the tray's as it is; the tooltip is set.
        if (const auto& icon = count > 0 ? images.tray_with_dot : images.tray)
            drop(tray->set_icon(*icon), "tray image");
        drop(tray->set_tooltip(badge_tooltip(count)), "tray tooltip");
    }
    return {};
}

bool get_autostart(DesktopServices& desktop) {
    // A failed query reads as not registered.
    const shell::Result<bool> enabled = desktop.autostart_enabled();
    drop(enabled, "start-at-login query");
    return enabled.value_or(false);
}

shell::Result<void> set_autostart(DesktopServices& desktop, bool on) {
    return on ? desktop.enable_autostart() : desktop.disable_autostart();
}

namespace {

// The text is built from the whole literal at run time: built inline, the compiler stores it
// in pieces, and the package check reads the first one ("addres") as a misspelt word.
[[gnu::noipa]] shell::Unexpected<shell::Error> fail_with(const char* text) { return shell::fail(text); }

}  // namespace

shell::Result<void> open_external(DesktopServices& desktop, std::string_view url) {
    const std::optional<url::Url> address = web_address(url);
    if (!address) return fail_with("not a web address");
    return open_outside(desktop, *address);
}

namespace {

// Each command is an argument reader, which reads the keys in the command's order, and a
// handler over what it read; run<> joins the two into a row of the table.
template <class Args>
using ArgumentReader = shell::Result<Args> (*)(std::string_view name, const shell::Json& args);
template <class Args>
using Handler = shell::Result<shell::Json> (*)(const CommandContext& context, const Args& args);

template <class Args, ArgumentReader<Args> read, Handler<Args> handle>
shell::CommandReply run(std::string_view name, const shell::Json& json, const CommandContext& context) {
    const shell::Result<Args> args = read(name, json);
    if (!args) return shell::CommandReply::failure(args.error().message);
    shell::Result<shell::Json> result = handle(context, *args);
    if (!result) return shell::CommandReply::failure(result.error().message);
    return shell::CommandReply::success(std::move(result).value());
}

struct NoArgs {};
shell::Result<NoArgs> read_nothing(std::string_view, const shell::Json&) { return NoArgs{}; }

struct NotifyArgs {
    std::string title;
    std::string body;
    std::optional<std::string> url;
};
shell::Result<NotifyArgs> read_notify(std::string_view name, const shell::Json& args) {
    NotifyArgs a;
    a.title = TRY(shell::args::string(name, args, "title"));
    a.body = TRY(shell::args::string(name, args, "body"));
    a.url = TRY(shell::args::optional_string(name, args, "url"));
    return a;
}
shell::Result<shell::Json> handle_notify(const CommandContext& c, const NotifyArgs& a) {
    TRY(notify(c.app, c.desktop, a.title, a.body, a.url));
    return shell::Json(nullptr);
}

shell::Result<std::uint32_t> read_count(std::string_view name, const shell::Json& args) {
    return shell::args::u32(name, args, "count");
}
shell::Result<shell::Json> handle_set_badge(const CommandContext& c, const std::uint32_t& count) {
    TRY(set_badge(c.app, count, c.images));
    return shell::Json(nullptr);
}

shell::Result<shell::Json> handle_get_autostart(const CommandContext& c, const NoArgs&) {
    return shell::Json(get_autostart(c.desktop));
}

shell::Result<bool> read_on(std::string_view name, const shell::Json& args) {
    return shell::args::boolean(name, args, "on");
}
shell::Result<shell::Json> handle_set_autostart(const CommandContext& c, const bool& on) {
    TRY(set_autostart(c.desktop, on));
    return shell::Json(nullptr);
}

shell::Result<std::string> read_url(std::string_view name, const shell::Json& args) {
    return shell::args::string(name, args, "url");
}
shell::Result<shell::Json> handle_open_external(const CommandContext& c, const std::string& url) {
    TRY(open_external(c.desktop, url));
    return shell::Json(nullptr);
}

constexpr Command kCommands[] = {
    {"get_autostart", run<NoArgs, read_nothing, handle_get_autostart>},
    {"notify", run<NotifyArgs, read_notify, handle_notify>},
    {"open_external", run<std::string, read_url, handle_open_external>},
    {"set_autostart", run<bool, read_on, handle_set_autostart>},
    {"set_badge", run<std::uint32_t, read_count, handle_set_badge>},
};
static_assert(std::ranges::is_sorted(kCommands, {}, &Command::name), "the command table is sorted by name");

}  // namespace

std::span<const Command> command_table() { return kCommands; }

std::optional<shell::CommandReply> dispatch(const shell::CommandRequest& request, DesktopServices& desktop,
                                            const BadgeImages& images) {
    const CommandContext context{request.app, desktop, images};
    for (const Command& command : kCommands)
        if (command.name == request.name) return command.run(command.name, request.args, context);
    return std::nullopt;
}

shell::CommandDispatch make_dispatch(DesktopServices& desktop) {
    // Decoded here, while the program starts, not at the first set_badge.
    const BadgeImages& images = embedded_badge_images();
    return [&desktop, &images](const shell::CommandRequest& request) { return dispatch(request, desktop, images); };
}

}  // namespace ormel
