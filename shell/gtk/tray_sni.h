// The tray icon as a StatusNotifierItem on the session bus, with its menu served over the
// com.canonical.dbusmenu protocol. Internal to the GTK backend.
#pragma once

#include <memory>

#include "shell/app_core.h"

namespace shell::gtk {

class SniTray : public CoreTray {
public:
    // Registers the item on the session bus (if there is one) and with the
    // StatusNotifierWatcher whenever one is or appears on the bus. No bus or no watcher is
    // not an error. Clicks and menu activations are delivered to the TraySpec handlers on the
    // UI thread, with `app`.
    [[nodiscard]] static Result<std::unique_ptr<SniTray>> create(App& app, TraySpec spec);
    // remove() unregisters from the bus; the destructor does too.
};

}  // namespace shell::gtk
