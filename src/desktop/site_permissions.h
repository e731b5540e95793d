// Remembers the user's answers to pages' requests for their location, camera, microphone and
// clipboard, per site and kind, in one file the platform keeps (a TextStore; on Linux
// $XDG_CONFIG_HOME/<identifier>/.site-permissions.json beside the window state).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/site_permission_file.h"
#include "shell/shell.h"

namespace ormel::desktop {

class SitePermissionService : public shell::Service {
public:
    explicit SitePermissionService(std::unique_ptr<TextStore> store);

    [[nodiscard]] std::string_view name() const override { return "site-permissions"; }
    shell::Result<Flow> init(shell::App& app) override;  // reads the file

    // The remembered answer for `origin` and `kind`; nullopt: ask.
    [[nodiscard]] std::optional<bool> answer(std::string_view origin, shell::SiteAccess kind) const;
    // Remembers `allowed` for each of `kinds` of `origin` and saves the file. A save that fails
    // is logged; the answer still holds until the program ends.
    void remember(std::string_view origin, std::span<const shell::SiteAccess> kinds, bool allowed);
    // Forgets the answer for `kind` of `origin` (a site left with none is dropped) and saves the
    // file when there was one. A save that fails is logged; the answer is forgotten for the run.
    void forget(std::string_view origin, shell::SiteAccess kind);

    [[nodiscard]] SitePermissionMap answers() const { return answers_; }

private:
    void save(std::string_view origin);  // `origin`: whose answer changed, for the log

    std::unique_ptr<TextStore> store_;
    SitePermissionMap answers_;
};

}  // namespace ormel::desktop
