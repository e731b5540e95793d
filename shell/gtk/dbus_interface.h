// The interface described by an introspection text that is a constant of the calling file.
#pragma once

#include <gio/gio.h>

namespace shell::gtk {

// Parsed once per call site (keep the result in a static) and kept for the life of the
// process: object registrations hold references to it. A text that does not parse is a fault
// of the program itself.
inline GDBusInterfaceInfo* constant_interface(const char* introspection_xml) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, &error);
    g_assert_no_error(error);
    return node->interfaces[0];
}

}  // namespace shell::gtk
