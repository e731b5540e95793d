// The program object's entry point: the platform's bindings, with the single-instance names
// the entry claimed, then the program.
#include <memory>
#include <utility>

#include "desktop/linux/bindings.h"
#include "desktop/linux/instance_socket_glib.h"
#include "ormel/build_info.h"
#include "program.h"
#include "program_module.h"

extern "C" __attribute__((visibility("default"))) int ormel_program_main(ormel::ProgramLaunch* launch) {
    // The one place that picks the platform's bindings of the desktop services. Made before
    // the shell starts: the single-instance binding reads this launch's activation token,
    // which the toolkit's initialisation takes out of the environment.
    ormel::desktop::DesktopBindings bindings = ormel::desktop::linux_bindings(ormel::build::kIdentifier);
    bindings.instance = std::make_unique<ormel::desktop::SocketInstanceTransport>(std::move(launch->names));
    return ormel::run_program(std::move(launch->args), std::move(bindings));
}
