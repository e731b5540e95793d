#include "desktop/instance_payload.h"

namespace ormel::desktop {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

template <class T>
void put_le(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

template <class T>
T get_le(std::string_view in) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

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

constexpr std::size_t kHeaderBytes = 8 + 4;
constexpr std::size_t kTokenLengthBytes = 4;

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
// The decoder's state machine, copying each well-formed sequence as it stands.
std::string utf8_sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t needed = 0, seen = 0, start = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            start = i;
            ++i;
            if (byte <= 0x7F) {
                out.push_back(static_cast<char>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // 1. If byte is 0xE0, set lower boundary to 0xA0; if 0xED, upper to 0x9F.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
            } else {
                out += kReplacement;
            }
            continue;
        }
        // If byte is not in the range lower boundary to upper boundary: reset, emit one
        // U+FFFD and process the byte again (it is not consumed).
        if (byte < lower || byte > upper) {
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += kReplacement;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        ++seen;
        ++i;
        if (seen == needed) {
            out.append(bytes.substr(start, i - start));
            needed = seen = 0;
        }
    }
    // End of the stream inside a sequence: one U+FFFD.
    if (needed != 0) out += kReplacement;
    return out;
}

std::string encode_payload(std::string_view cwd, const std::vector<std::string>& args) {
    std::string payload = utf8_sanitize(cwd);
    for (const std::string& arg : args) {
        payload.push_back('\0');
        payload += utf8_sanitize(arg);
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
    std::vector<std::string> pieces = split(utf8_sanitize(payload), separator);
    launch.cwd = std::move(pieces.front());
    launch.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return launch;
}

std::string encode_frame(const ForwardFrame& frame) {
    std::string out;
    out.reserve(kHeaderBytes + frame.payload.size() + kTokenLengthBytes + frame.token.size());
    put_le<std::uint64_t>(out, frame.format);
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(frame.payload.size()));
    out += frame.payload;
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(frame.token.size()));
    out += frame.token;
    return out;
}

FrameReader::State FrameReader::feed(std::string_view bytes) {
    if (state_ != State::NeedMore) return state_;
    buffer_.append(bytes);
    state_ = advance();
    return state_;
}

FrameReader::State FrameReader::advance() {
    if (buffer_.size() < kHeaderBytes) return State::NeedMore;
    const std::string_view view = buffer_;
    const auto payload_size = get_le<std::uint32_t>(view.substr(8));
    if (payload_size > kMaxPayloadBytes) return State::Invalid;
    const std::size_t token_at = kHeaderBytes + payload_size + kTokenLengthBytes;
    if (buffer_.size() < token_at) return State::NeedMore;
    const auto token_size = get_le<std::uint32_t>(view.substr(token_at - kTokenLengthBytes));
    if (token_size > kMaxTokenBytes) return State::Invalid;
    const std::size_t total = token_at + token_size;
    if (buffer_.size() < total) return State::NeedMore;
    if (buffer_.size() > total) return State::Invalid;
    frame_.format = get_le<std::uint64_t>(view);
    frame_.payload.assign(view.substr(kHeaderBytes, payload_size));
    frame_.token.assign(view.substr(token_at, token_size));
    buffer_.clear();
    buffer_.shrink_to_fit();
    return State::Complete;
}

std::size_t FrameReader::wanted() const {
    if (state_ != State::NeedMore) return 0;
    if (buffer_.size() < kHeaderBytes) return kHeaderBytes - buffer_.size();
    const std::string_view view = buffer_;
    const auto payload_size = get_le<std::uint32_t>(view.substr(8));
    const std::size_t token_at = kHeaderBytes + payload_size + kTokenLengthBytes;
    if (buffer_.size() < token_at) return token_at - buffer_.size();
    const auto token_size = get_le<std::uint32_t>(view.substr(token_at - kTokenLengthBytes));
    return token_at + token_size - buffer_.size();
}

std::string accepted_token(std::string_view token) {
    if (utf8_sanitize(token) != token) return {};
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return {};
    }
    return std::string(token);
}

}  // namespace ormel::desktop
