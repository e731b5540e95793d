// Reading the small files the program keeps or looks at (the saved window state, autostart
// entries): bounded, and never stuck on something that is not a regular file. A named pipe
// would block a plain open() until a writer comes, a device could stream for ever.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "shell/result.h"

namespace ormel::desktop {

// A failed system call, kept as its errno so callers can tell a refusal from other failures.
struct OsError {
    int code = 0;
    // "<description> (os error N)", e.g. "Permission denied (os error 13)".
    [[nodiscard]] std::string text() const;
};

[[nodiscard]] inline shell::Unexpected<OsError> os_fail(int code) { return shell::unexpected(OsError{code}); }

enum class Symlinks {
    Follow,  // a link to the file is as good as the file (entries that users link in)
    Refuse,  // a link is not the file (files only this program writes)
};

// The contents of the regular file at `path`, or nullopt when nothing is there (the file or
// a folder on its way missing). Opened without blocking, so a named pipe cannot hold the
// caller. Fails with EISDIR for a folder, EINVAL for any other non-regular file, ELOOP for a
// link under Symlinks::Refuse, and EFBIG once the file holds more than `limit` bytes.
[[nodiscard]] shell::Result<std::optional<std::string>, OsError> read_regular_file(const std::string& path,
                                                                                  std::size_t limit,
                                                                                  Symlinks symlinks);

}  // namespace ormel::desktop
