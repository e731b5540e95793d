// Prints the arguments the program's entry gets, one per line as hexadecimal UTF-8, so that
// a test sees the exact bytes whatever the console's code page.
#include <cstdio>

#include "win32/arguments.h"

int wmain(int /*argc*/, wchar_t** /*argv*/) {
    for (const std::string& arg : ormel::win32::command_line_arguments()) {
        for (const char c : arg) std::printf("%02x", static_cast<unsigned char>(c));
        std::printf("\n");
    }
    return 0;
}
