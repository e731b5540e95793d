// The tray icon as a StatusNotifierItem on the session bus, with its menu served over the
// com.canonical.dbusmenu protocol. Internal to the GTK backend.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace shell::gtk {

class SniTray : public Tray {
public:
    // Registers the item on the session bus (if there is one) and with the
    // StatusNotifierWatcher whenever one is or appears on the bus. No bus or no watcher is
    // not an error. Clicks and menu activations are delivered to the TraySpec handlers on the
    // UI thread, with `app`.
    [[nodiscard]] static Result<std::unique_ptr<SniTray>> create(App& app, TraySpec spec);
    // Unregisters from the bus; also done by the destructor.
    virtual void remove() = 0;
};

}  // namespace shell::gtk
