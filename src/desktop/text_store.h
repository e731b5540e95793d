// A small text file that a desktop service keeps between runs (the saved window state, the
// remembered site permissions): the platform seam that says where it is kept and how it is
// read and replaced. The file's name, its size cap and its format are the service's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace ormel::desktop {

// Which file a store keeps: its name inside the application's own folder, and the size
// beyond which it is not ours (reading stops there, so start-up cannot stall on it).
struct StoredFile {
    std::string_view name;
    std::size_t max_bytes;
};

class TextStore {
public:
    virtual ~TextStore() = default;
    // The file's place, for people to read; "" when it cannot be resolved (then nothing is
    // read or written).
    [[nodiscard]] virtual std::string location() const = 0;
    // The saved text; nullopt when there is none or it cannot be read (a link or anything but
    // a plain file in its place, or more than the cap).
    [[nodiscard]] virtual std::optional<std::string> load() = 0;
    // Replaces the saved text, so that the old or the new text is there after a crash.
    virtual shell::Result<void> save(std::string_view text) = 0;
};

}  // namespace ormel::desktop
