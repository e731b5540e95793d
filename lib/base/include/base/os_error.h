// A failed system call, as the platform reported it.
#pragma once

#include <string>

namespace base {

struct OsError {
    int code = 0;             // errno on Linux
    std::string description;  // the system's text for `code`
    // Set by the platform binding for the codes that mean "not allowed here" (EACCES, EPERM
    // and EROFS on Linux), which some rules answer with a fallback.
    bool access_denied = false;

    // "<description> (os error N)", e.g. "Permission denied (os error 13)".
    [[nodiscard]] std::string text() const { return description + " (os error " + std::to_string(code) + ")"; }
};

}  // namespace base
