// The XDG autostart entry file: writing it, and reading whether it is switched off. Pure
// text functions; the Linux store (autostart_files.cpp) applies them to the two folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace ormel::desktop {

// One argument of an Exec line, quoted by the Desktop Entry rules:
// https://specifications.freedesktop.org/desktop-entry-spec/latest/exec-variables.html
// Inside double quotes `"`, `` ` ``, `$` and `\` get a backslash, and every `%` is written
// `%%` so no field code can be made of a path. `Quote::Always` quotes even an argument that
// needs no quotes (the executable path).
enum class Quote { IfNeeded, Always };
[[nodiscard]] std::string exec_quote(std::string_view argument, Quote quote = Quote::IfNeeded);

// The Exec line: the executable, always quoted, then each argument.
[[nodiscard]] std::string exec_line(std::string_view executable, const std::vector<std::string>& arguments);

// A value of type string in a desktop entry: `\`, newline, tab and carriage return escaped,
// and a leading space written `\s`.
// https://specifications.freedesktop.org/desktop-entry-spec/latest/value-types.html
[[nodiscard]] std::string escape_entry_value(std::string_view value);

// The whole entry file the service writes: an enabled application entry.
[[nodiscard]] std::string autostart_entry(std::string_view name, std::string_view executable,
                                          const std::vector<std::string>& arguments);

enum class EntryState { Enabled, Disabled };

// Reads an entry file as the session's autostart reader would: `Hidden=true` or
// `X-GNOME-Autostart-enabled=false` switch it off. A file that is not a key file, has no
// [Desktop Entry] group, or holds a non-boolean in one of those keys is an error.
[[nodiscard]] shell::Result<EntryState> entry_state(std::string_view contents);

}  // namespace ormel::desktop
