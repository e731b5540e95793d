#include "desktop/instance_paths.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ormel::desktop {

namespace {

bool private_folder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Whether "<folder>/<identifier>-siw" fits a Unix socket address.
bool socket_fits(std::string_view folder, std::string_view identifier) {
    return folder.size() + 1 + identifier.size() + 4 < sizeof(sockaddr_un{}.sun_path);
}

bool usable_identifier(std::string_view identifier) {
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find('/') == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

}  // namespace

shell::Result<std::string> instance_folder(std::string_view identifier) {
    if (!usable_identifier(identifier)) return shell::fail("unusable application identifier");

    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        // A runtime folder too deep for a socket address would leave no receiver at all, and
        // then every launch would run as a first instance; the fallback below is short.
        if (stat(runtime, &st) == 0 && private_folder(st) && socket_fits(runtime, identifier))
            return std::string(runtime);
    }

    // NOTE: the base-directory specification asks for a replacement folder with similar
    // properties when $XDG_RUNTIME_DIR is missing; per user and private is what matters here.
    std::string fallback = "/tmp/" + std::string(identifier) + "-runtime-" + std::to_string(getuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return shell::fail("cannot create " + fallback + ": " + std::strerror(errno));
    struct stat st {};
    if (lstat(fallback.c_str(), &st) != 0 || !private_folder(st))
        return shell::fail(fallback + " is not a private folder of this user");
    return fallback;
}

shell::Result<InstancePaths> instance_paths(std::string_view folder, std::string_view identifier) {
    if (!usable_identifier(identifier)) return shell::fail("unusable application identifier");
    std::string base(folder);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    InstancePaths paths;
    paths.folder = base;
    paths.lock = base + "/" + std::string(identifier) + "-sim";
    paths.socket = base + "/" + std::string(identifier) + "-siw";
    if (paths.socket.size() >= sizeof(sockaddr_un{}.sun_path)) return shell::fail("socket path too long");
    return paths;
}

}  // namespace ormel::desktop
