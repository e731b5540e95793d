// Hands addresses to the desktop's default handler, and puts the link click filter into pages.
// The handing over is the platform's (LinkLauncher); what may be handed over is decided here.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ormel::desktop {

// The platform seam: opens a checked address with the desktop's default handler.
class LinkLauncher {
public:
    virtual ~LinkLauncher() = default;
    virtual shell::Result<void> launch(const std::string& uri) = 0;
};

class LinkOpenerService : public shell::Service {
public:
    explicit LinkOpenerService(std::unique_ptr<LinkLauncher> launcher);
    ~LinkOpenerService() override;
    [[nodiscard]] std::string_view name() const override { return "link-opener"; }
    [[nodiscard]] std::vector<shell::PageScript> page_scripts() const override;

    // Opens `uri` with the system's default handler for it, naming no program.
    shell::Result<void> open(std::string_view uri);

private:
    std::unique_ptr<LinkLauncher> launcher_;
};

}  // namespace ormel::desktop
