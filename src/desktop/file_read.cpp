#include "desktop/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <glib.h>
#include <utility>

namespace ormel::desktop {

std::string OsError::text() const { return std::string(g_strerror(code)) + " (os error " + std::to_string(code) + ")"; }

shell::Result<std::optional<std::string>, OsError> read_regular_file(const std::string& path, std::size_t limit,
                                                                   Symlinks symlinks) {
    // O_NONBLOCK: opening a named pipe for reading waits for a writer otherwise. It also
    // keeps a device from waiting for a carrier; the type check below refuses both anyway.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (symlinks == Symlinks::Refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) return std::optional<std::string>{};
        return os_fail(code);
    }
    const auto give_up = [fd](int code) {
        ::close(fd);
        return os_fail(code);
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return give_up(errno);
    if (S_ISDIR(info.st_mode)) return give_up(EISDIR);
    if (!S_ISREG(info.st_mode)) return give_up(EINVAL);
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > limit) return give_up(EFBIG);

    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
        // The file may grow after fstat; the bound holds regardless.
        if (contents.size() > limit) return give_up(EFBIG);
    }
    ::close(fd);
    return std::optional<std::string>(std::move(contents));
}

}  // namespace ormel::desktop
