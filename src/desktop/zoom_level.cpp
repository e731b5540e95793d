#include "desktop/zoom_level.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "shell/log.h"

namespace ormel::desktop {
namespace {
constexpr std::string_view kLogDomain = "ormel-zoom";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

std::string serialize_zoom_level(double level) {
    // Not printf: under a locale with a decimal comma ("de_DE") it would write "1,1000",
    // which no start reads back.
    char text[400];  // the longest finite double in fixed notation with four decimals fits
    const auto [end, error] = std::to_chars(text, text + sizeof text, level, std::chars_format::fixed, 4);
    if (error != std::errc()) return "1\n";
    std::string out(text, end);
    // "1.1000" reads better as "1.1", "2.0000" as "2".
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out + "\n";
}

std::optional<double> parse_zoom_level(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(level) || level < shell::kMinZoomLevel || level > shell::kMaxZoomLevel) return std::nullopt;
    return level;
}

ZoomLevelService::ZoomLevelService(std::unique_ptr<TextStore> store) : store_(std::move(store)) {}

shell::Result<ZoomLevelService::Flow> ZoomLevelService::init(shell::App& /*app*/) {
    // A missing or damaged file means 100 %; the next change writes a sound one.
    if (!store_) return Flow{};
    if (auto text = store_->load()) {
        if (auto level = parse_zoom_level(*text)) {
            level_ = *level;
            saved_ = std::move(*text);
        }
    }
    return Flow{};
}

void ZoomLevelService::remember(double level) {
    if (!std::isfinite(level)) return;
    level_ = level;
    if (!store_) return;
    std::string text = serialize_zoom_level(level);
    if (text == saved_) return;
    if (auto saved = store_->save(text); !saved) {
        shell::log::warning(kLogDomain, "the zoom level is not saved: " + saved.error().message);
        return;
    }
    saved_ = std::move(text);
}

}  // namespace ormel::desktop
