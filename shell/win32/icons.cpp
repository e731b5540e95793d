// Icons made from the program's decoded images, and the overlay on a window's taskbar button.
#include <windows.h>
// after windows.h, which it needs
#include <shobjidl.h>

#include <vector>

#include "backend.h"

namespace shell::win32 {

HICON icon_from_image(const Image& image) {
    if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return nullptr;
    // A 32-bit top-down colour bitmap whose alpha channel is the icon's transparency.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits) {
        if (colour) DeleteObject(colour);
        return nullptr;
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out[i] = image.rgba[i + 2];      // blue
        out[i + 1] = image.rgba[i + 1];  // green
        out[i + 2] = image.rgba[i];      // red
        out[i + 3] = image.rgba[i + 3];  // alpha, not premultiplied
    }
    // The mask is all "draw" (every bit 0): the colour bitmap's alpha decides. Its rows are
    // whole 16-bit words.
    const std::vector<std::uint8_t> clear(std::size_t{(image.width + 15) / 16 * 2} * image.height, 0);
    HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, clear.data());
    HICON icon = nullptr;
    if (mask) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = colour;
        icon = CreateIconIndirect(&info);
        DeleteObject(mask);
    }
    DeleteObject(colour);
    return icon;
}

Result<void> set_taskbar_overlay(HWND window, const Image* image) {
    HICON icon = nullptr;
    if (image) {
        icon = icon_from_image(*image);
        if (!icon) return fail("the overlay image cannot be made into an icon");
    }
    // A taskbar list for this call alone: the taskbar may have restarted since the last one.
    ITaskbarList3* taskbar = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  reinterpret_cast<void**>(&taskbar));
    if (SUCCEEDED(hr)) {
        hr = taskbar->HrInit();
        if (SUCCEEDED(hr)) hr = taskbar->SetOverlayIcon(window, icon, nullptr);
        taskbar->Release();
    }
    // The taskbar keeps its own copy of the icon.
    if (icon) DestroyIcon(icon);
    if (FAILED(hr))
        return fail("the taskbar overlay was not set (hresult " + std::to_string(static_cast<unsigned long>(hr)) + ")");
    return {};
}

}  // namespace shell::win32
