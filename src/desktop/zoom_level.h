// Remembers the zoom level the user gave the service's pages, across restarts, in a small file
// the platform keeps (a TextStore; on Linux $XDG_CONFIG_HOME/<identifier>/.zoom-level beside
// the window state).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/text_store.h"
#include "shell/shell.h"

namespace ormel::desktop {

inline constexpr std::string_view kZoomLevelFileName = ".zoom-level";
// A larger file is not ours; reading stops there.
inline constexpr std::size_t kMaxZoomLevelFileBytes = 64;
inline constexpr StoredFile kZoomLevelFile{kZoomLevelFileName, kMaxZoomLevelFileBytes};

// The file's text: the level as a decimal number with at most four decimals, and a newline.
[[nodiscard]] std::string serialize_zoom_level(double level);
// The level a file's text holds: one finite decimal number within the shell's zoom range,
// surrounding white space allowed; nullopt for anything else (then the page starts at 100 %).
[[nodiscard]] std::optional<double> parse_zoom_level(std::string_view text);

class ZoomLevelService : public shell::Service {
public:
    // Without a store the level is kept for the run alone.
    explicit ZoomLevelService(std::unique_ptr<TextStore> store);

    [[nodiscard]] std::string_view name() const override { return "zoom-level"; }
    shell::Result<Flow> init(shell::App& app) override;  // reads the file

    [[nodiscard]] double level() const { return level_; }
    // Keeps `level` and saves it when it differs from the saved one. A save that fails is
    // logged; the level still holds for the run.
    void remember(double level);

private:
    std::unique_ptr<TextStore> store_;
    double level_ = 1.0;
    std::string saved_;  // the text last read or written
};

}  // namespace ormel::desktop
