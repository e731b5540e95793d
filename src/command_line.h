// The program's command-line arguments, all of them, and the answer to the two that only ask
// about the program. Standard library only: the entry reads them before it loads the toolkit.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormel {

// Starts with the window hidden (as start at login does).
inline constexpr std::string_view kHiddenSwitch = "--hidden";
// Ends the running instance (the desktop entry's Quit action); starts nothing.
inline constexpr std::string_view kQuitSwitch = "--quit";
// Print the usage or the version and end; nothing starts and no running instance is raised.
inline constexpr std::string_view kHelpSwitch = "--help";
inline constexpr std::string_view kVersionSwitch = "--version";

// Every argument the program reads; any other is ignored.
inline constexpr std::string_view kArguments[] = {kHiddenSwitch, kQuitSwitch, kHelpSwitch, kVersionSwitch};

// What to print on standard output, and so end with status 0, for a launch whose arguments
// (after the program's path) ask for the usage or the version; nullopt for any other launch.
// --help wins over --version.
[[nodiscard]] inline std::optional<std::string> informational_output(const std::vector<std::string>& args,
                                                                     std::string_view program,
                                                                     std::string_view version) {
    const auto has = [&](std::string_view a) {
        return args.size() > 1 && std::find(args.begin() + 1, args.end(), a) != args.end();
    };
    if (has(kHelpSwitch)) {
        std::string usage = "Usage: " + std::string(program) + " [--hidden] [--quit] [--help] [--version]\n\n";
        usage += "  --hidden   start with the window hidden (in the tray)\n";
        usage += "  --quit     end the running instance; start nothing\n";
        usage += "  --help     show this text and exit\n";
        usage += "  --version  show the version and exit\n\n";
        usage += "Started again while it runs, it brings the running window forward. Other arguments are ignored.\n";
        return usage;
    }
    if (has(kVersionSwitch)) return std::string(program) + " " + std::string(version) + "\n";
    return std::nullopt;
}

}  // namespace ormel
