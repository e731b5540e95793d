// This launch's arguments as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace ormel::win32 {

// The process's command line split as the system splits it (CommandLineToArgvW), each
// argument converted from UTF-16 with U+FFFD for an unpaired surrogate; the program's path
// first. Never empty: when the command line cannot be split, one empty program path.
[[nodiscard]] std::vector<std::string> command_line_arguments();

}  // namespace ormel::win32
