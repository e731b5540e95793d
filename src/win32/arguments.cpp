#include "win32/arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "base/utf16.h"

namespace ormel::win32 {

// From the process's own command line rather than wmain's argv: the rules the shell and
// every other program split by, whatever the C runtime's parser does.
std::vector<std::string> command_line_arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        args.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) args.push_back(base::wide_to_utf8(wide[i]));
        LocalFree(static_cast<HLOCAL>(wide));
    }
    if (args.empty()) args.emplace_back();
    return args;
}

}  // namespace ormel::win32
