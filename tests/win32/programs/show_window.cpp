// Shows one undecorated window of a solid colour at a fixed place on the screen and says so
// on standard output, then runs until it is ended or its time is up: what a test needs to see
// that Wine draws on the test's own X server and places windows itself.
//
//   show_window.exe X Y WIDTH HEIGHT RRGGBB SECONDS
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

COLORREF colour = RGB(0, 0, 0);

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dc, &paint.rcPaint, brush);
            DeleteObject(brush);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_TIMER:
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: show_window X Y WIDTH HEIGHT RRGGBB SECONDS\n");
        return 2;
    }
    const int x = _wtoi(argv[1]), y = _wtoi(argv[2]), width = _wtoi(argv[3]), height = _wtoi(argv[4]);
    const unsigned long rgb = std::wcstoul(argv[5], nullptr, 16);
    colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    const UINT seconds = static_cast<UINT>(_wtoi(argv[6]));

    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"show_window";
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (RegisterClassW(&window_class) == 0) return 1;
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"show_window", L"show_window", WS_POPUP, x, y, width, height, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetTimer(window, 1, seconds * 1000, nullptr);
    std::printf("shown\n");
    std::fflush(stdout);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
