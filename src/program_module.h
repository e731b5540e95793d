// The Linux program as a shared object: everything linked with the window shell's toolkit
// (GTK, WebKit) lives in it. The entry (main.cpp) decides the single-instance question first,
// with POSIX alone, and loads this object only as the first instance, so a second launch
// hands over without ever loading those libraries.
#pragma once

#include <string>
#include <vector>

#include "desktop/linux/instance_socket_posix.h"

namespace ormel {

// What the entry hands the program: this launch's arguments (the program's path first) and
// the single-instance names it claimed, which the single-instance service takes over.
struct ProgramLaunch {
    std::vector<std::string> args;
    desktop::ClaimedNames names;
};

// The one symbol the object exports: int ormel_program_main(ProgramLaunch*), the process's
// exit status. The entry and the object come from one build, so the type crosses as it is.
inline constexpr const char* kProgramEntrySymbol = "ormel_program_main";
using ProgramEntry = int (*)(ProgramLaunch* launch);

}  // namespace ormel
