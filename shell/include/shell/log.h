// One logging facility for the program, the shell and the desktop services. Each module
// names its domain once (`constexpr std::string_view kLogDomain = "ormel-tray";`) and logs
// through it, so an error that is dropped on purpose still leaves a line a user can switch on.
//
// Debug lines are printed only when G_MESSAGES_DEBUG names the domain or says "all", the
// convention GLib programs share; the variable is read once, at the first debug line. Give a
// line that has to be built as a function (`log::debug(kLogDomain, [&] { return ...; })`):
// it runs only when the domain is on. Warnings always reach standard error, and so do
// failures, as their bare text. A backend may route all of them to its platform's log
// instead (set_sink).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"

namespace shell::log {

enum class Level {
    Debug,
    Warning,
    // Why the program cannot go on: the one line a user sees, printed as it is.
    Failure,
};

using Sink = void (*)(std::string_view domain, Level level, std::string_view message);

// Replaces where lines go; nullptr restores the default (standard error, filtered as above).
// A sink of its own gets every debug line and filters them itself.
void set_sink(Sink sink);

void write(std::string_view domain, Level level, std::string_view message);

// Whether debug lines of `domain` go anywhere.
[[nodiscard]] bool debug_on(std::string_view domain);

inline void debug(std::string_view domain, std::string_view message) {
    if (debug_on(domain)) write(domain, Level::Debug, message);
}
// A debug line built only when `domain` is on.
template <class MakeMessage>
requires std::is_invocable_r_v<std::string, MakeMessage&>
void debug(std::string_view domain, MakeMessage&& make_message) {
    if (debug_on(domain)) write(domain, Level::Debug, make_message());
}
inline void warning(std::string_view domain, std::string_view message) { write(domain, Level::Warning, message); }
inline void failure(std::string_view domain, std::string_view message) { write(domain, Level::Failure, message); }

// An error dropped on purpose: the caller goes on without what failed, and a debug line
// says "<what>: <the error>". `what` is text, or a function that builds it.
template <class T, class What>
void dropped(std::string_view domain, const base::Result<T>& result, What&& what) {
    if (result || !debug_on(domain)) return;
    std::string line;
    if constexpr (std::is_invocable_v<What&>)
        line = what();
    else
        line = std::string_view(what);
    write(domain, Level::Debug, line + ": " + result.error().message);
}

// Whether G_MESSAGES_DEBUG (a space- or comma-separated list) switches on `domain`.
[[nodiscard]] bool debug_enabled(std::string_view domain, std::string_view setting);

// An address as it may be logged: scheme, host, port and path. User info, query and fragment
// (sign-in codes, signed links) are left out, and so is the data of an address without a host.
[[nodiscard]] std::string address(std::string_view url);

}  // namespace shell::log
