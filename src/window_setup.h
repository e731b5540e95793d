// The set-up step: the window `main`, then the tray.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop_services.h"
#include "shell/shell.h"

namespace ormel {

// True when any argument, the program path included, is exactly "--hidden".
[[nodiscard]] bool has_hidden_switch(const std::vector<std::string>& args);

// The launcher page in `language` ("de", "de_AT"; a catalogue's language) when `pages` has
// one for it or for its language without the country, else the English page: the start page
// as the window asks for it ("de/index.html", "index.html").
[[nodiscard]] std::string launcher_page(const shell::PageSet& pages, std::string_view language);
// Whether files dropped on the window reach the top document `page`: only the service's
// own pages get them (same scheme, host and port as `service_origin`).
[[nodiscard]] bool takes_dropped_files(const url::Url& page, const url::Url& service_origin);

// The window settings for the given visibility; the navigation handler is bound to a policy
// of its own whose outside opening goes through `desktop`, which outlives the window.
[[nodiscard]] shell::WindowSpec main_window_spec(shell::App& app, bool visible, DesktopServices& desktop);

// Creates the window `main` and then the tray, both over `desktop`; the first error is returned.
shell::Result<void> setup(shell::App& app, DesktopServices& desktop);

}  // namespace ormel
