// The program's body, shared by every platform's entry point.
#pragma once

#include <string>
#include <vector>

#include "desktop/bindings.h"

namespace ormel {

// Runs the program with this launch's arguments (UTF-8, the program's path first) and the
// platform's bindings of the desktop services; returns the process's exit status.
[[nodiscard]] int run_program(std::vector<std::string> args, desktop::DesktopBindings bindings);

}  // namespace ormel
