// Hands addresses to the desktop's default handler, and puts the link click filter into pages.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace ormel::desktop {

class LinkOpenerService : public shell::Service {
public:
    LinkOpenerService();
    ~LinkOpenerService() override;
    [[nodiscard]] std::string_view name() const override { return "link-opener"; }
    [[nodiscard]] std::vector<shell::PageScript> page_scripts() const override;

    // Opens `uri` with the system's default handler for it, naming no program.
    shell::Result<void> open(std::string_view uri);
};

}  // namespace ormel::desktop
