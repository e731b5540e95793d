// Which pages may have the user's location, camera, microphone and clipboard: only pages of
// the service, and only once the user said so, an answer remembered per site and kind.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "shell/shell.h"
#include "shell/site_access.h"
#include "url/url.h"

namespace ormel {

// What the user answered for `origin` and `kind` before; nullopt when never asked.
using RememberedAnswer = std::function<std::optional<bool>(std::string_view origin, shell::SiteAccess kind)>;

// A request of the top document `page` for all of `kinds`: denied without a word unless
// `page` is of the service origin; there denied if any kind was denied before, allowed if
// every kind was allowed before, asked otherwise.
[[nodiscard]] shell::SiteAccessAnswer decide_site_access(const url::Url& page, const url::Url& service_origin,
                                                         std::span<const shell::SiteAccess> kinds,
                                                         const RememberedAnswer& remembered);

// The main window's handlers: the rule above against the configured service, with the answers
// of the registered site-permission service.
[[nodiscard]] shell::SiteAccessHandlers site_access_handlers(shell::App& app);

}  // namespace ormel
