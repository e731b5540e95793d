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

bool usable_identifier(std::string_view identifier) {
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find('/') == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

}  // namespace

shell::Result<std::string> instance_folder(std::string_view identifier) {
    if (!usable_identifier(identifier)) return shell::fail("unusable application identifier");

    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        if (stat(runtime, &st) == 0 && private_folder(st)) return std::string(runtime);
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
    // NOTE: a socket path longer than sockaddr_un holds is fine: the socket is bound and
    // reached through the folder's descriptor (see socket_address in single_instance.cpp).
    return paths;
}

}  // namespace ormel::desktop
