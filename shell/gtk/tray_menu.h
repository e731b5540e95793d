// The tray menu served over the com.canonical.dbusmenu protocol (version 3), the menu
// protocol that StatusNotifierItem hosts read. The layout is flat and tiny (a handful of
// items under the root), so a small server of our own is simpler than a library.
// Internal to the GTK backend; UI thread only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/linux/gobject_ptr.h"
#include "shell/menu.h"
#include "shell/result.h"

namespace shell::gtk {

using base::GPtr;

class DbusMenu {
public:
    // Called with the item id of each clicked, enabled item.
    using ClickHandler = std::function<void(std::string_view item_id)>;

    // Checks the items (labels must be valid UTF-8, as D-Bus strings are) and observes
    // their changes from now on.
    [[nodiscard]] static Result<std::unique_ptr<DbusMenu>> create(Menu menu, ClickHandler on_click);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Serves the menu at `object_path` on `connection` until unexport() or destruction.
    [[nodiscard]] Result<void> export_on(GDBusConnection* connection, const char* object_path);
    void unexport();

    // ---- the protocol's data, for the D-Bus handlers and for tests ----
    // The item's properties (an a{sv}, floating); `names` empty means all of them.
    // Item 0 is the root. nullptr for an unknown id.
    [[nodiscard]] GVariant* properties(std::int32_t id, const std::vector<std::string>& names) const;
    // The (ia{sv}av) layout node of `id`, its children down to `depth` levels (-1: all).
    [[nodiscard]] GVariant* layout(std::int32_t id, std::int32_t depth, const std::vector<std::string>& names) const;
    [[nodiscard]] std::uint32_t revision() const { return revision_; }

private:
    struct Link;
    DbusMenu(Menu menu, ClickHandler on_click);
    [[nodiscard]] const MenuItem* item(std::int32_t id) const;
    void item_changed(std::int32_t id);
    // Returns the item id to deliver for a "clicked" event on `id`, or empty.
    [[nodiscard]] std::string clicked_item(std::int32_t id, std::string_view event_id) const;
    static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                               GVariant* params, GDBusMethodInvocation* invocation, gpointer user_data);
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError** error, gpointer user_data);
    void method_call(const char* method, GVariant* params, GDBusMethodInvocation* invocation);
    // One per method of the interface.
    void get_layout(GVariant* params, GDBusMethodInvocation* invocation);
    void get_group_properties(GVariant* params, GDBusMethodInvocation* invocation);
    void get_property(GVariant* params, GDBusMethodInvocation* invocation);
    void event(GVariant* params, GDBusMethodInvocation* invocation);
    void event_group(GVariant* params, GDBusMethodInvocation* invocation);
    void about_to_show(GVariant* params, GDBusMethodInvocation* invocation);
    void about_to_show_group(GVariant* params, GDBusMethodInvocation* invocation);

    Menu menu_;
    ClickHandler on_click_;
    std::uint32_t revision_ = 1;
    GPtr<GDBusConnection> connection_;  // while exported
    std::string path_;
    unsigned registration_ = 0;
    Link* link_ = nullptr;  // owned by the registration; see Link
};

}  // namespace shell::gtk
