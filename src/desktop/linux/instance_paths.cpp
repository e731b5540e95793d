#include "desktop/linux/instance_paths.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text.h"

namespace ormel::desktop {

namespace {

bool private_folder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool usable_identifier(std::string_view identifier) { return base::is_safe_file_name(identifier); }

std::string host_part() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    std::string out;
    for (const char* c = host; *c; ++c) {
        const bool alnum = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        out += (alnum || *c == '-' || *c == '.') ? *c : '_';
    }
    return out;
}

// `path` and the folders above it, each new one with `mode`; 0 or an errno value.
int make_folders(const std::string& path, mode_t mode) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return errno;
        if (end == std::string::npos) return 0;
    }
}

// The user's cache folder: https://specifications.freedesktop.org/basedir-spec/latest/
// $XDG_CACHE_HOME, else $HOME/.cache. "If an implementation encounters a relative path in
// any of these variables it should consider the path invalid and ignore it."
std::string user_cache_folder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return cache;
    std::string home;
    if (const char* from_env = std::getenv("HOME"); from_env && from_env[0] == '/') {
        home = from_env;
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.cache";
}

}  // namespace

shell::Result<std::string> private_fallback_folder(std::string_view identifier, std::string_view cache_folder) {
    if (!usable_identifier(identifier)) return shell::fail("unusable application identifier");
    if (cache_folder.empty() || cache_folder[0] != '/') return shell::fail("no cache folder");
    const std::string parent = std::string(cache_folder) + "/" + std::string(identifier);
    const std::string folder = parent + "/instance-" + host_part();
    // New folders on the way are made private; existing ones are left as they are.
    if (const int error = make_folders(folder, 0700))
        return shell::fail("cannot create " + folder + ": " + std::strerror(error));
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return shell::fail(folder + " is not a folder of this user");
    // Ours, in our own cache folder: if it lets others in, that was us, so shut it again.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return shell::fail("cannot make " + folder + " private: " + std::strerror(errno));
    return folder;
}

shell::Result<std::string> instance_folder(std::string_view identifier) {
    if (!usable_identifier(identifier)) return shell::fail("unusable application identifier");

    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        if (stat(runtime, &st) == 0 && private_folder(st)) return std::string(runtime);
    }

    // NOTE: the base-directory specification asks for a replacement folder with similar
    // properties when $XDG_RUNTIME_DIR is unusable. A shared one such as /tmp can be taken by
    // another user first (a folder, a link), and one that depends on what others did would
    // let two launches pick different folders and both run. So: one private folder of this
    // user, in the cache folder, named after the host so that a home shared between machines
    // gives each its own.
    return private_fallback_folder(identifier, user_cache_folder());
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
    // reached through the folder's descriptor (see fill_address in instance_socket_posix.cpp).
    return paths;
}

}  // namespace ormel::desktop
