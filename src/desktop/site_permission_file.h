// The remembered answers to pages' requests for the user's location, camera, microphone and
// clipboard: their records and the file's layout. Where the file is kept is the platform's
// (SitePermissionStore).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// The file's text: one object of origin -> object of kind name -> "allow" or "deny", two
// spaces per level, one member per line, a final newline; "{}\n" when nothing is remembered.
[[nodiscard]] std::string serialize_site_permissions(const SitePermissionMap& answers);

// The answers a file's text holds. Text that is not a JSON object holds none; inside it, an
// entry that is not of the layout above (an origin that is not an http(s) origin, an unknown
// kind, another value) is skipped and the others are kept, so one damaged entry is asked again
// without forgetting the rest.
[[nodiscard]] SitePermissionMap parse_site_permissions(std::string_view text);

// Where the file is kept and how it is read and written: the platform seam of the
// site-permission service.
class SitePermissionStore {
public:
    virtual ~SitePermissionStore() = default;
    // The file's place, for people to read; "" when it cannot be resolved (then nothing is
    // read or written).
    [[nodiscard]] virtual std::string location() const = 0;
    // The saved text; nullopt when there is none or it cannot be read.
    [[nodiscard]] virtual std::optional<std::string> load() = 0;
    // Replaces the saved text, so that the old or the new text is there after a crash.
    virtual shell::Result<void> save(std::string_view text) = 0;
};

}  // namespace ormel::desktop
