#include "base/linux/dbus_interface.h"

namespace base {

GDBusInterfaceInfo* parse_interface(const char* xml) {
    GError* error = nullptr;
    // Never freed: what it returns lives as long as the process.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
    g_assert_no_error(error);
    g_assert(node->interfaces && node->interfaces[0]);
    return node->interfaces[0];
}

}  // namespace base
