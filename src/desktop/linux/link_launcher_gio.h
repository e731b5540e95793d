// Opening addresses on Linux: GIO's default application for the scheme.
#pragma once

#include "desktop/link_opener.h"

namespace ormel::desktop {

class GioLinkLauncher final : public LinkLauncher {
public:
    shell::Result<void> launch(const std::string& uri) override;
};

}  // namespace ormel::desktop
