// The native commands pages may call, their table and its dispatch. A new command is one row
// of the table in commands.cpp; its permissions and grant follow from the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop_services.h"
#include "shell/command.h"
#include "shell/image.h"
#include "shell/shell.h"
#include "url/url.h"

namespace ormel {

inline constexpr std::size_t kTitleLimit = 200;  // code points
inline constexpr std::size_t kBodyLimit = 500;   // code points
inline constexpr std::string_view kOpenUrlEvent = "open-url";

// The images set_badge switches between, decoded once. An image that could not be decoded
// is absent, and each call behaves as a failed decode at that call would.
struct BadgeImages {
    std::optional<shell::Image> tray;
    std::optional<shell::Image> tray_with_dot;
    std::optional<shell::Image> badge_dot;
};
[[nodiscard]] BadgeImages decode_badge_images(std::span<const std::uint8_t> tray_png,
                                              std::span<const std::uint8_t> tray_with_dot_png,
                                              std::span<const std::uint8_t> badge_dot_png);
// The compiled-in images, decoded at the first use (the dispatch's creation at start-up); the
// tray's with all their sizes (embedded_tray_icon).
[[nodiscard]] const BadgeImages& embedded_badge_images();

// One picture decoded with its other sizes: the first PNG is the image itself, the rest go to
// its other_sizes. None when the first does not decode; another that does not is left out.
[[nodiscard]] std::optional<shell::Image> decode_sizes(std::span<const std::span<const std::uint8_t>> pngs);
// The compiled-in tray picture, plain or with the dot, at 32 px with its other sizes; the plain
// one under the application identifier, the name of the program's icon in the icon theme.
[[nodiscard]] std::optional<shell::Image> embedded_tray_icon(bool with_dot);

// "Ormel" for 0, "Ormel: <count> new" otherwise.
[[nodiscard]] std::string badge_tooltip(std::uint32_t count);

// The web-address check: an absolute http or https URL, or nothing.
[[nodiscard]] std::optional<url::Url> web_address(std::string_view text);
// The external opening: hands the address's serialization to the default handler.
shell::Result<void> open_outside(DesktopServices& desktop, const url::Url& web_address);

// The commands, after their arguments were read.
shell::Result<void> notify(shell::App& app, DesktopServices& desktop, std::string_view title, std::string_view body,
                           const std::optional<std::string>& url);
shell::Result<void> set_badge(shell::App& app, std::uint32_t count, const BadgeImages& images);
[[nodiscard]] bool get_autostart(DesktopServices& desktop);
shell::Result<void> set_autostart(DesktopServices& desktop, bool on);
shell::Result<void> open_external(DesktopServices& desktop, std::string_view url);

// What a command's handler is given besides its arguments.
struct CommandContext {
    shell::App& app;
    DesktopServices& desktop;
    const BadgeImages& images;
};

// One row of the command table: the name pages call (whole, case-sensitive) and what reads
// its arguments, in order, and runs it. The first argument that fails is the reply.
struct Command {
    std::string_view name;
    shell::CommandReply (*run)(std::string_view name, const shell::Json& args, const CommandContext& context);
};

// The commands, sorted by name: the order the permission set lists them in.
[[nodiscard]] std::span<const Command> command_table();

// Handles exactly the names of the command table; nullopt for any other.
[[nodiscard]] std::optional<shell::CommandReply> dispatch(const shell::CommandRequest& request,
                                                          DesktopServices& desktop, const BadgeImages& images);

// The dispatch handed to the shell; `desktop` outlives it.
[[nodiscard]] shell::CommandDispatch make_dispatch(DesktopServices& desktop);

}  // namespace ormel
