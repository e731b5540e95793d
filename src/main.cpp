// The Linux entry. It answers the single-instance question before anything else, with POSIX
// alone: a second launch hands its arguments to the running instance and exits without
// loading the toolkit, which takes the dynamic loader far longer than the hand-over itself.
// Only a first instance (or one that runs alone) loads the program object and runs it.
// --help and --version are answered before even that.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line.h"
#include "desktop/linux/instance_socket_posix.h"
#include "desktop/single_instance.h"
#include "ormel/build_info.h"
#include "program_module.h"

namespace {

// The program object this executable was built or installed with, by an absolute path fixed
// at build time: the installed one for the installed executable, else the build tree's.
// Never a search path or a variable, which would let whoever sets them choose the code.
std::string program_object_path() {
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        exe.resize(static_cast<std::size_t>(n));
        const auto slash = exe.rfind('/');
        if (slash != std::string::npos && std::string_view(exe).substr(0, slash) == ORMEL_INSTALL_BINDIR)
            return ORMEL_PROGRAM_INSTALL_PATH;
    }
    return ORMEL_PROGRAM_BUILD_PATH;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (auto text = ormel::informational_output(args, ormel::build::kPackageName, ormel::build::kVersion)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    // Made first: it takes this launch's activation token from the environment before the
    // toolkit, once loaded, takes DESKTOP_STARTUP_ID out of it.
    ormel::desktop::LaunchInstanceTransport names;
    const auto decision = ormel::desktop::decide_launch(names, ormel::build::kIdentifier, args);
    if (decision.role == ormel::desktop::LaunchDecision::Role::Exit) return decision.code;

    const std::string path = program_object_path();
    // Global, as if linked: GTK's builder finds widget types by their functions' names in
    // the process's global scope.
    void* object = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!object) {
        std::fprintf(stderr, "cannot load the program: %s\n", dlerror());
        return EXIT_FAILURE;
    }
    auto entry = reinterpret_cast<ormel::ProgramEntry>(dlsym(object, ormel::kProgramEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "%s has no %s\n", path.c_str(), ormel::kProgramEntrySymbol);
        return EXIT_FAILURE;
    }
    ormel::ProgramLaunch launch{std::move(args), names.take_names()};
    // The object stays loaded until the process ends.
    return entry(&launch);
}
