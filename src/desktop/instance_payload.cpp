#include "desktop/instance_payload.h"

#include "base/text.h"

namespace ormel::desktop {

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::string encode_payload(std::string_view cwd, const std::vector<std::string>& args) {
    std::string payload = base::utf8_sanitize(cwd);
    for (const std::string& arg : args) {
        payload.push_back('\0');
        payload += base::utf8_sanitize(arg);
    }
    return payload;
}

std::optional<ForwardedLaunch> decode_payload(std::uint64_t format, std::string_view payload) {
    char separator = '\0';
    if (format == kPayloadFormat) {
        separator = '\0';
    } else if (format == kPayloadFormatLegacy) {
        separator = '|';
        payload = payload.substr(0, payload.find('\0'));  // npos keeps everything
    } else {
        return std::nullopt;
    }
    ForwardedLaunch launch;
    if (payload.empty()) return launch;
    // The separators are ASCII, and the decoder never folds an ASCII byte into a replaced
    // sequence, so splitting the sanitized text finds exactly the separators that were sent.
    std::vector<std::string> pieces = split(base::utf8_sanitize(payload), separator);
    launch.cwd = std::move(pieces.front());
    launch.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return launch;
}

std::string accepted_token(std::string_view token) {
    if (!base::is_utf8(token)) return {};
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return {};
    }
    return std::string(token);
}

}  // namespace ormel::desktop
