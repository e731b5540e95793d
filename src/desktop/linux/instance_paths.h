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
// specification requires). Otherwise the private fallback folder below, in the user's cache
// folder ($XDG_CACHE_HOME): never a shared folder that someone else could have taken first.
[[nodiscard]] shell::Result<std::string> instance_folder(std::string_view identifier);

// `cache_folder`/<identifier>/instance-<host name>, created with mode 0700. Fails when the
// name is taken by anything but a folder of this user; such a folder that others may enter
// is made private again.
[[nodiscard]] shell::Result<std::string> private_fallback_folder(std::string_view identifier,
                                                                 std::string_view cache_folder);

// The lock and socket names for `identifier` in `folder`. Fails for an identifier that would
// step out of the folder.
[[nodiscard]] shell::Result<InstancePaths> instance_paths(std::string_view folder, std::string_view identifier);

}  // namespace ormel::desktop
