// Sends a top-level window of a class the command its system menu would send, as a user's
// choice there does, and says whether it found the window:
//
//   sys_command.exe CLASS minimize|maximize
//
// Tests use it instead of opening the menu with Alt+Space, which a loaded machine can lose
// to a focus change.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sys_command CLASS minimize|maximize\n");
        return 2;
    }
    WPARAM command = 0;
    if (std::wcscmp(argv[2], L"minimize") == 0) {
        command = SC_MINIMIZE;
    } else if (std::wcscmp(argv[2], L"maximize") == 0) {
        command = SC_MAXIMIZE;
    } else {
        std::fprintf(stderr, "sys_command: unknown command\n");
        return 2;
    }
    HWND window = FindWindowW(argv[1], nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "sys_command: no window of that class\n");
        return 1;
    }
    if (PostMessageW(window, WM_SYSCOMMAND, command, 0) == 0) {
        std::fprintf(stderr, "sys_command: PostMessageW failed (%lu)\n", GetLastError());
        return 1;
    }
    std::printf("sent\n");
    return 0;
}
