// What fills a window's client area. The shell has one interface for it and two
// implementations: the embedded browser host (webview_area.cpp, WEBVIEW2.md; built where the
// build has the browser's SDK) and the stand-in area (standin_area.cpp), a plain child window
// that shows the product name and the start page's address, for builds without the SDK.
// The stand-in loads nothing: no page, no navigation, no bridge request ever comes from it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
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
    // The window's full-screen key.
    virtual void toggle_fullscreen() = 0;
    // The page took the screen (a video, a presentation) or gave it back. The window's own
    // full screen is apart from it: what it reports and returns to stays its own.
    virtual void page_fullscreen(bool fullscreen) = 0;

protected:
    ~BrowserAreaHost() = default;
};

class BrowserArea {
public:
    virtual ~BrowserArea() = default;
    // Physical pixels, in the client coordinates of the parent window.
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void focus() = 0;
    // The parent window moved: a browser that draws in windows of its own follows.
    virtual void parent_moved() {}
    // Asks the page to give back the screen it took (F11 while it holds it).
    virtual void leave_page_fullscreen() {}
    // Starts at the start page, given as its full local address.
    virtual void load(const std::string& address) = 0;
    // The top document's address as the area knows it; "" before the first.
    [[nodiscard]] virtual std::string address() const = 0;
    // Hands an event to the page's subscribers `ids`, the payload as JSON text.
    [[nodiscard]] virtual Result<void> emit(std::string_view event, const std::vector<std::uint32_t>& ids,
                                            std::string_view payload_json) = 0;
};

// The embedded browser's environment: its loader and browser process, made for the first
// window and shared by the later ones. Released before COM is.
class BrowserEnvironment;

// What the browser host is made with.
struct WebViewSetup {
    BrowserAreaHost* host = nullptr;
    const AppConfig* config = nullptr;
    std::shared_ptr<BrowserEnvironment>* environment = nullptr;  // the application's, made on first use
    std::string browser_args;  // the browser's whole extra command line, exactly as given
    bool zoom_shortcuts = false;
    bool allow_external_drop = true;
    DownloadHandlers downloads;             // which downloads start; told how they ended
    SiteAccessHandlers site_access;         // the pages' requests for a device or the clipboard
    std::vector<std::string> page_scripts;  // in this order, top document only
    std::uint32_t background = 0xffffff;    // 0xRRGGBB until the page paints
    // Told, before the area's creation fails, when the browser's runtime is not installed:
    // the user is shown why the program cannot start.
    std::function<void(std::string)> runtime_missing;
};

// The embedded browser host; fails when the loader, the runtime or the browser cannot be had
// within a bounded wait.
[[nodiscard]] Result<std::unique_ptr<BrowserArea>> make_webview_area(HWND parent, WebViewSetup setup);

// The stand-in: a child window of `parent` that paints the product name and the address it
// was asked to load.
[[nodiscard]] Result<std::unique_ptr<BrowserArea>> make_standin_area(HWND parent, std::string product_name);

}  // namespace shell::win32
