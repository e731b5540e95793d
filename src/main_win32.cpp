// The Windows entry: this launch's arguments as UTF-8, the platform's bindings, then the
// program.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "base/utf16.h"
#include "desktop/win32/bindings.h"
#include "ormel/build_info.h"
#include "program.h"

namespace {

// The arguments as the system split them, taken from the process's own command line rather
// than wmain's: the same rules the shell and every other program apply, whatever the C
// runtime's parser does. An unpaired surrogate in an argument becomes U+FFFD.
std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(base::wide_to_utf8(wide[i]));
    LocalFree(static_cast<HLOCAL>(wide));
    return args;
}

}  // namespace

int wmain(int /*argc*/, wchar_t** /*argv*/) {
    std::vector<std::string> args = utf8_arguments();
    if (args.empty()) args.emplace_back();
    ormel::desktop::DesktopBindings bindings = ormel::desktop::win32_bindings(ormel::build::kIdentifier);
    return ormel::run_program(std::move(args), std::move(bindings));
}
