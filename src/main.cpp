// The Linux entry: the platform's bindings, then the program.
#include <string>
#include <utility>
#include <vector>

#include "desktop/linux/bindings.h"
#include "ormel/build_info.h"
#include "program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // The one place that picks the platform's bindings of the desktop services. Made
    // before the shell starts: the single-instance binding reads this launch's activation
    // token, which the toolkit's initialisation takes out of the environment.
    ormel::desktop::DesktopBindings bindings = ormel::desktop::linux_bindings(ormel::build::kIdentifier);
    return ormel::run_program(std::move(args), std::move(bindings));
}
