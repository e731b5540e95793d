#include "base/linux/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <utility>

#include "base/linux/unique_fd.h"

namespace base {

namespace {

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void remove_leftovers(const std::string& folder, std::string_view name) {
    // A process killed between creating its temporary file and the rename leaves
    // "<name>.XXXXXX" behind.
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return;
    const std::string prefix = std::string(name) + ".";
    while (const char* entry = g_dir_read_name(dir)) {
        const std::string_view e(entry);
        if (e.size() != prefix.size() + 6 || !e.starts_with(prefix)) continue;
        const std::string path = folder + "/" + std::string(e);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
    }
    g_dir_close(dir);
}

}  // namespace

Error errno_error(int code) {
    return os_error(code, g_strerror(code), code == EACCES || code == EPERM || code == EROFS);
}

Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t limit, Symlinks symlinks) {
    // O_NONBLOCK: opening a named pipe for reading waits for a writer otherwise. It also
    // keeps a device from waiting for a carrier; the type check below refuses both anyway.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (symlinks == Symlinks::Refuse) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid()) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) return std::optional<std::string>{};
        return os_fail(code);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return os_fail(errno);
    if (S_ISDIR(info.st_mode)) return os_fail(EISDIR);
    if (!S_ISREG(info.st_mode)) return os_fail(EINVAL);
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > limit) return os_fail(EFBIG);

    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
        // The file may grow after fstat; the bound holds regardless.
        if (contents.size() > limit) return os_fail(EFBIG);
    }
    return std::optional<std::string>(std::move(contents));
}

Result<void> replace_file_atomically(const std::string& folder, std::string_view name, std::string_view contents,
                                     const ReplaceOptions& options) {
    if (g_mkdir_with_parents(folder.c_str(), static_cast<int>(options.folder_mode)) != 0) return os_fail(errno);
    std::string temp = folder + "/" + std::string(name) + ".XXXXXX";
    UniqueFd file(g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(options.file_mode)));
    if (!file.valid()) return os_fail(errno);
    const auto discard = [&](int code) {
        file.reset();
        ::unlink(temp.c_str());
        return os_fail(code);
    };
    // The umask must not decide who may read it (an autostart entry for every user).
    if (::fchmod(file.get(), options.file_mode) != 0) return discard(errno);
    if (auto written = write_all(file.get(), contents); !written) return discard(written.error().os_code.value_or(EIO));
    if (::fsync(file.get()) != 0) return discard(errno);
    if (::close(file.release()) != 0) return discard(errno);
    const std::string target = folder + "/" + std::string(name);
    if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);
    // The rename itself is only durable once the folder's entry is on disk; a failure here
    // no longer loses the file.
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid()) (void)::fsync(dir.get());
    if (options.remove_leftovers) remove_leftovers(folder, name);
    return {};
}

}  // namespace base
