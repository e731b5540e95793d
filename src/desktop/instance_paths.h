// Where the single-instance lock and socket live: the per-session runtime folder
// (https://specifications.freedesktop.org/basedir-spec/latest/), checked before use.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"

namespace ormel::desktop {

struct InstancePaths {
    std::string folder;
    std::string lock;    // <folder>/<identifier>-sim: held with flock by the first instance
    std::string socket;  // <folder>/<identifier>-siw: the first instance listens here
    // No third name ("<identifier>-sic" elsewhere, a receiver's class): the socket path alone
    // identifies the receiver.
};

// The folder for the per-session objects. $XDG_RUNTIME_DIR when it is an absolute path to a
// folder that the user owns and nobody else may enter (mode 0700, as the base-directory
// specification requires). Otherwise a fallback "/tmp/<identifier>-runtime-<uid>", created
// with mode 0700; if it exists already it must be a real folder (not a link) owned by the
// user with no access for others, because someone else could have made it first.
[[nodiscard]] shell::Result<std::string> instance_folder(std::string_view identifier);

// The lock and socket names for `identifier` in `folder`. Fails for an identifier that would
// step out of the folder.
[[nodiscard]] shell::Result<InstancePaths> instance_paths(std::string_view folder, std::string_view identifier);

}  // namespace ormel::desktop
