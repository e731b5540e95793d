// What fills a window's client area. The shell has one interface for it and two
// implementations: the embedded browser host (its design is WEBVIEW2.md, built where the
// browser's SDK is at hand) and the stand-in area (standin_area.cpp), a plain child window
// that shows the product name and the start page's address where no browser is installed.
// The stand-in loads nothing: no page, no navigation, no bridge request ever comes from it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge_core.h"
#include "shell/shell.h"

namespace shell::win32 {

// What an area asks of its window. UI thread only.
class BrowserAreaHost {
public:
    // The window's navigation handler, for a navigation of the top frame.
    [[nodiscard]] virtual bool decide_navigation(const url::Url& target, const NavigationInfo& info) = 0;
    // One request of the page's bridge object, with the page's address as the browser knows it.
    [[nodiscard]] virtual bridge::Reply bridge_request(const bridge::Request& request) = 0;
    // A new document committed in the top frame: the previous page's subscriptions are gone.
    virtual void page_changed() = 0;

protected:
    ~BrowserAreaHost() = default;
};

class BrowserArea {
public:
    virtual ~BrowserArea() = default;
    // Physical pixels, in the client coordinates of the parent window.
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void focus() = 0;
    // Starts at the start page, given as its full local address.
    virtual void load(const std::string& address) = 0;
    // The top document's address as the area knows it; "" before the first.
    [[nodiscard]] virtual std::string address() const = 0;
    // Hands an event to the page's subscribers `ids`, the payload as JSON text.
    [[nodiscard]] virtual Result<void> emit(std::string_view event, const std::vector<std::uint32_t>& ids,
                                            std::string_view payload_json) = 0;
};

// The stand-in: a child window of `parent` that paints the product name and the address it
// was asked to load.
[[nodiscard]] Result<std::unique_ptr<BrowserArea>> make_standin_area(HWND parent, std::string product_name);

}  // namespace shell::win32
