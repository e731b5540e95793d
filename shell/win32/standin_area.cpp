// The stand-in browser area, for machines without the embedded browser's runtime: a plain
// child window that shows the product name and the address the window would start at, so the
// rest of the program (window, tray, single instance, saved state) runs end to end. It loads
// nothing, navigates nowhere and never sends a bridge request.
#include <memory>
#include <string>

#include "backend.h"

namespace shell::win32 {
namespace {

// Registers a window class, makes one child window of it and paints two centred lines of text
// there. The window's creation passes the object's pointer to the window procedure, which ties the
// two together at WM_NCCREATE; later paint messages reach the object through that tie. Loading an
// address only stores it and invalidates the window, so the new text appears with the next
// WM_PAINT. The object must be created successfully before bounds, focus or an address are given
// to it.
constexpr wchar_t kStandInClass[] = L"OrmelStandInArea";

class StandInArea final : public BrowserArea {
public:
    explicit StandInArea(std::string product_name) : product_(wide(product_name)) {}
    ~StandInArea() override {
        // The parent's destruction takes its child windows with it, so the handle may be stale by
        // now. Clearing the user data first keeps messages sent during DestroyWindow from reaching
        // an object that is going away.
        if (hwnd_ && IsWindow(hwnd_)) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
    }
    StandInArea(const StandInArea&) = delete;
    StandInArea& operator=(const StandInArea&) = delete;

    Result<void> create(HWND parent) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // The text is centred, so a change of either size moves all of it: the whole client area
        // is repainted, not just the newly exposed strip.
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = nullptr;  // painted whole in WM_PAINT
        wc.lpszClassName = kStandInClass;
        // The class outlives each area, so a second area in the same process finds it registered,
        // which is no failure.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail("cannot register the stand-in area's class (os error " + std::to_string(GetLastError()) + ")");
        // Starts with no size; set_bounds gives it one.
        hwnd_ = CreateWindowExW(0, kStandInClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, parent, nullptr,
                                GetModuleHandleW(nullptr), this);
        if (!hwnd_) return fail("cannot create the stand-in area (os error " + std::to_string(GetLastError()) + ")");
        return {};
    }

    void set_bounds(const RECT& r) override {
        // Takes a width and height, not corners: top 40 and bottom 640 make a height of 600.
        SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void focus() override { SetFocus(hwnd_); }
    void load(const std::string& address) override {
        // Only shown: there is no browser here to load it.
        address_ = address;
        shown_address_ = wide(address);
        InvalidateRect(hwnd_, nullptr, TRUE);
    }
    [[nodiscard]] std::string address() const override { return address_; }
    Result<void> emit(std::string_view, const std::vector<std::uint32_t>&, std::string_view) override {
        return fail("the stand-in area has no page to take events");
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            adopt_window_object<StandInArea>(hwnd, lparam);
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
        auto* self = window_object<StandInArea>(hwnd);
        if (self && message == WM_PAINT) {
            self->paint(hwnd);
            return 0;
        }
        // Reports the background as erased, since paint fills it; erasing here too would flicker.
        if (message == WM_ERASEBKGND) return 1;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    void paint(HWND hwnd) const {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        HBRUSH background = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &client, background);
        DeleteObject(background);
        const int dpi = static_cast<int>(GetDpiForWindow(hwnd) ? GetDpiForWindow(hwnd) : 96);
        const auto font = [dpi](int points, int weight) {
            // A negative height asks for the character height without internal leading: 28 points
            // at 96 dpi give -37, at 144 dpi -56.
            return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                               L"Segoe UI");
        };
        HFONT title = font(28, FW_SEMIBOLD);
        HFONT small = font(11, FW_NORMAL);
        SetBkMode(dc, TRANSPARENT);
        const LONG middle = (client.top + client.bottom) / 2;
        RECT upper{client.left, client.top, client.right, middle};
        // With a client height of 600 at 96 dpi, the name ends at 300 and the address starts at
        // 308.
        RECT lower{client.left, middle + MulDiv(8, dpi, 96), client.right, client.bottom};
        HGDIOBJ old = SelectObject(dc, title);
        SetTextColor(dc, RGB(19, 17, 13));
        DrawTextW(dc, product_.c_str(), static_cast<int>(product_.size()), &upper,
                  DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, small);
        SetTextColor(dc, RGB(90, 86, 80));
        // DT_NOPREFIX keeps an "&" in the address's query from becoming an underline.
        DrawTextW(dc, shown_address_.c_str(), static_cast<int>(shown_address_.size()), &lower,
                  DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        // A font still selected into the device context must not be deleted, so the old one goes
        // back first.
        SelectObject(dc, old);
        DeleteObject(title);
        DeleteObject(small);
        EndPaint(hwnd, &ps);
    }

    std::wstring product_;
    std::string address_;
    std::wstring shown_address_;
    HWND hwnd_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<BrowserArea>> make_standin_area(HWND parent, std::string product_name) {
    auto area = std::make_unique<StandInArea>(std::move(product_name));
    // On failure the area is destroyed on return; its destructor accepts a window that was never
    // made.
    TRY(area->create(parent));
    return std::unique_ptr<BrowserArea>(std::move(area));
}

}  // namespace shell::win32
