// Reading and replacing the small files the program keeps or looks at (the saved window
// state, autostart entries). Bounded reads that never get stuck on something that is not a
// regular file (a named pipe would block a plain open() until a writer comes, a device could
// stream for ever), and replacements that leave the old file or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The error for an errno value, with the system's text and whether it is a refusal.
[[nodiscard]] Error errno_error(int code);
[[nodiscard]] inline Unexpected<Error> os_fail(int code) { return unexpected(errno_error(code)); }

enum class Symlinks {
    Follow,  // a link to the file is as good as the file (entries that users link in)
    Refuse,  // a link is not the file (files only this program writes)
};

// The contents of the regular file at `path`, or nullopt when nothing is there (the file or
// a folder on its way missing). Opened without blocking, so a named pipe cannot hold the
// caller. Fails with EISDIR for a folder, EINVAL for any other non-regular file, ELOOP for a
// link under Symlinks::Refuse, and EFBIG once the file holds more than `limit` bytes.
[[nodiscard]] Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t limit,
                                                                   Symlinks symlinks);

struct ReplaceOptions {
    mode_t folder_mode = 0700;  // for folders that have to be created
    mode_t file_mode = 0600;    // the file's mode, whatever the umask
    // Also remove "<name>.XXXXXX" files that an earlier replacement, killed before its
    // rename, left behind; only for files that one process alone writes.
    bool remove_leftovers = false;
};

// Replaces `folder`/`name` with `contents`: creates `folder` with its parents, writes a
// temporary file "<name>.XXXXXX" beside the target, flushes it to disk, renames it over the
// target and flushes the folder. A failure removes the temporary file.
// NOTE: g_file_set_contents_full() does the same steps, but reports a GFileError, which
// loses the errno that callers turn into their error text and their refusal fallback.
[[nodiscard]] Result<void> replace_file_atomically(const std::string& folder, std::string_view name,
                                                   std::string_view contents, const ReplaceOptions& options = {});

}  // namespace base
