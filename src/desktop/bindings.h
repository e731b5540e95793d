// The platform bindings of the desktop services, one per seam. Each platform has one
// function that makes them all (desktop/linux/bindings.h); main() calls it and hands each
// binding to its service.
#pragma once

#include <memory>

#include "desktop/autostart.h"
#include "desktop/instance_transport.h"
#include "desktop/link_opener.h"
#include "desktop/notification_server.h"
#include "desktop/text_store.h"

namespace ormel::desktop {

struct DesktopBindings {
    std::unique_ptr<InstanceTransport> instance;
    std::unique_ptr<NotificationServer> notifications;
    std::unique_ptr<LinkLauncher> links;
    std::unique_ptr<TextStore> window_state;
    std::unique_ptr<AutostartStore> autostart;
    std::unique_ptr<TextStore> site_permissions;
    std::unique_ptr<TextStore> zoom_level;
    ExecutableLookup running_executable;
};

}  // namespace ormel::desktop
