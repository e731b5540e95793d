// The remembered answers to pages' requests for the user's location, camera, microphone and
// clipboard: their records and the file's layout. Where the file is kept is the platform's
// (TextStore).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/text_store.h"
#include "shell/result.h"
#include "shell/site_access.h"

namespace ormel::desktop {

// Site origin ("https://host[:port]") -> kind -> allowed. Sorted, so the written file does not
// depend on the order of the answers.
using SiteAnswers = std::map<shell::SiteAccess, bool>;
using SitePermissionMap = std::map<std::string, SiteAnswers, std::less<>>;

inline constexpr std::string_view kSitePermissionFileName = ".site-permissions.json";
// A larger file is not ours; reading stops there.
inline constexpr std::size_t kMaxSitePermissionFileBytes = 256u * 1024u;
inline constexpr StoredFile kSitePermissionFile{kSitePermissionFileName, kMaxSitePermissionFileBytes};

// The file's text: one object of origin -> object of kind name -> "allow" or "deny", two
// spaces per level, one member per line, a final newline; "{}\n" when nothing is remembered.
[[nodiscard]] std::string serialize_site_permissions(const SitePermissionMap& answers);

// The answers a file's text holds. Text that is not a JSON object holds none; inside it, an
// entry that is not of the layout above (an origin that is not an http(s) origin, an unknown
// kind, another value) is skipped and the others are kept, so one damaged entry is asked again
// without forgetting the rest.
[[nodiscard]] SitePermissionMap parse_site_permissions(std::string_view text);

}  // namespace ormel::desktop
