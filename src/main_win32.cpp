// The Windows entry: this launch's arguments as UTF-8, the platform's bindings, then the
// program. wmain (linked with -municode) so that nothing of the start-up goes through the
// ANSI code page.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "desktop/win32/bindings.h"
#include "ormel/build_info.h"
#include "program.h"
#include "win32/arguments.h"

int wmain(int /*argc*/, wchar_t** /*argv*/) {
    std::vector<std::string> args = ormel::win32::command_line_arguments();
    // Answered before anything of the program exists: no bindings, no instance, no window.
    if (auto text = ormel::informational_output(args, ormel::build::kPackageName, ormel::build::kVersion)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    ormel::desktop::DesktopBindings bindings = ormel::desktop::win32_bindings(ormel::build::kIdentifier);
    return ormel::run_program(std::move(args), std::move(bindings));
}
