// D-Bus interfaces declared as introspection XML.
#pragma once

#include <gio/gio.h>

namespace base {

// The first interface of `xml`, an introspection document that is a constant of the caller.
// Parse it once and keep it for the life of the process (a function-local static):
// registrations hold references to it. A malformed document is a bug and aborts.
[[nodiscard]] GDBusInterfaceInfo* parse_interface(const char* xml);

}  // namespace base
