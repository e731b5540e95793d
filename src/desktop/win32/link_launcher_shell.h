// Opens addresses on Windows with the handler the user chose for their scheme, through
// ShellExecuteW's "open" verb.
#pragma once

#include "desktop/link_opener.h"

namespace ormel::desktop::win32 {

class ShellLinkLauncher final : public LinkLauncher {
public:
    shell::Result<void> launch(const std::string& uri) override;
};

}  // namespace ormel::desktop::win32
