// One logging facility for the program, the shell and the desktop services. Each module
// names its domain once (`constexpr std::string_view kLogDomain = "ormel-tray";`) and logs
// through it, so an error that is dropped on purpose still leaves a line a user can switch on.
//
// Debug lines are printed only when G_MESSAGES_DEBUG names the domain or says "all", the
// convention GLib programs share; warnings always reach standard error. A backend may route
// both to its platform's log instead (set_sink).
#pragma once

#include <string>
#include <string_view>

namespace shell::log {

enum class Level { Debug, Warning };

using Sink = void (*)(std::string_view domain, Level level, std::string_view message);

// Replaces where lines go; nullptr restores the default (standard error, filtered as above).
void set_sink(Sink sink);

void write(std::string_view domain, Level level, std::string_view message);

inline void debug(std::string_view domain, std::string_view message) { write(domain, Level::Debug, message); }
inline void warning(std::string_view domain, std::string_view message) { write(domain, Level::Warning, message); }

// Whether G_MESSAGES_DEBUG (a space- or comma-separated list) switches on `domain`.
[[nodiscard]] bool debug_enabled(std::string_view domain, std::string_view setting);

// An address as it may be logged: scheme, host, port and path. User info, query and fragment
// (sign-in codes, signed links) are left out, and so is the data of an address without a host.
[[nodiscard]] std::string address(std::string_view url);

}  // namespace shell::log
