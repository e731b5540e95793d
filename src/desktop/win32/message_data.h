// The pointers Windows hands a window procedure as integers: a message's LPARAM and the
// window's user data.
#pragma once

#include <windows.h>

namespace ormel::desktop::win32 {

// What the message's contract says its LPARAM points to (CREATESTRUCTW, COPYDATASTRUCT…).
template <class T>
T* message_data(LPARAM lparam) {
    return reinterpret_cast<T*>(lparam);  // NOLINT(performance-no-int-to-ptr): the message's contract
}

// What the window's creation stored in its user data; nullptr before and after.
template <class T>
T* window_data(HWND window) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): set from a pointer at creation
    return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace ormel::desktop::win32
