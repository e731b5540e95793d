#include "desktop/link_opener.h"

#include "desktop/scripts.h"

namespace ormel::desktop {

namespace {

// Longer than any address a browser takes; a longer text is not handed to another program.
constexpr std::size_t kMaxUriBytes = 64 * 1024;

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

std::vector<shell::PageScript> LinkOpenerService::page_scripts() const {
    return {{std::string(scripts::link_click())}};
}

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
