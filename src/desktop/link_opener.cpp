#include "desktop/link_opener.h"


namespace ormel::desktop {

namespace {

// Longer than any address a browser takes; a longer text is not handed to another program.
constexpr std::size_t kMaxUriBytes = 64 * 1024;

// Clicks on links that would open a new window (target "_blank", or Ctrl/Shift held) never
// become navigations of the window's page, so the navigation policy would not see them.
// They are cancelled here and handed to the `open_external` command, the one request pages
// are granted for opening something outside: web addresses go to the default browser, and
// mail and telephone addresses are refused there ("not a web address") and open nothing.
// NOTE: the request goes to `open_external` rather than to a request of this service, which
// no page is granted and which would therefore open nothing at all.
constexpr const char* kLinkClickScript = R"JS((() => {
  "use strict";
  if (window.top !== window) return;
  const URLc = URL, HTML = "http://www.w3.org/1999/xhtml";
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  const isLink = (node) => node !== null && typeof node === "object" && node.nodeType === 1 &&
      node.namespaceURI === HTML && (node.localName === "a" || node.localName === "area");
  // https://html.spec.whatwg.org/multipage/semantics.html#get-an-element's-target
  const targetOf = (link) => {
    let target = link.getAttribute("target");
    if (target === null) {
      const base = document.querySelector("base[target]");
      target = base ? base.getAttribute("target") : "";
    }
    return String(target).toLowerCase();
  };
  document.addEventListener("click", (event) => {
    // 1. Cancelled by an earlier handler, not the primary button, or Meta/Alt held.
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    // 2. The nearest link element on the event's path (shadow trees included), with an address.
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    let link = null;
    for (const node of path) {
      if (isLink(node)) { link = node; break; }
    }
    if (!link || !link.hasAttribute("href")) return;
    // 3. Only what would open a new window.
    if (targetOf(link) !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    // 4. Addresses for a default handler: cancel the click and ask the native side.
    let address;
    try { address = new URLc(link.href); } catch (_) { return; }
    if (!schemes.has(address.protocol)) return;
    event.preventDefault();
    // The click stays cancelled whatever the answer.
    try {
      const bridge = window.__ormel;
      if (bridge && typeof bridge.call === "function")
        Promise.resolve(bridge.call("open_external", { url: address.href })).catch(() => {});
    } catch (_) {}
  });
})();
)JS";

// https://datatracker.ietf.org/doc/html/rfc3986#section-3.1
// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
bool has_scheme(std::string_view uri) {
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (uri.empty() || !alpha(uri.front())) return false;
    for (std::size_t i = 1; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == ':') return true;
        if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

}  // namespace

LinkOpenerService::LinkOpenerService(std::unique_ptr<LinkLauncher> launcher) : launcher_(std::move(launcher)) {}
LinkOpenerService::~LinkOpenerService() = default;

std::vector<shell::PageScript> LinkOpenerService::page_scripts() const { return {{kLinkClickScript}}; }

shell::Result<void> LinkOpenerService::open(std::string_view uri) {
    // What reaches another program is one well-formed URI: no empty text, no NUL (which would
    // cut it), nothing unbounded, and a scheme, so it is never taken as a file name.
    if (uri.empty()) return shell::fail("no address to open");
    if (uri.size() > kMaxUriBytes) return shell::fail("address too long");
    if (uri.find('\0') != std::string_view::npos) return shell::fail("invalid address");
    if (!has_scheme(uri)) return shell::fail("invalid address");
    if (!launcher_) return shell::fail("cannot open the address");
    return launcher_->launch(std::string(uri));
}

}  // namespace ormel::desktop
