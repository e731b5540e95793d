// What a second launch hands to the running instance, as bytes: the payload (working
// directory and arguments) and the frame that carries it over the instance socket.
// Pure functions only; the socket handling lives in single_instance.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormel::desktop {

// Payload formats. 1543 is what this program sends: the working directory, then for every
// argument (argv[0] included) one 0x00 byte and the argument. 1542 is an older format that
// is still accepted: text up to the first 0x00, fields separated by "|".
inline constexpr std::uint64_t kPayloadFormat = 1543;
inline constexpr std::uint64_t kPayloadFormatLegacy = 1542;

// Caps on what a peer may send; a frame above them is dropped unread.
inline constexpr std::uint32_t kMaxPayloadBytes = 1u << 20;
inline constexpr std::uint32_t kMaxTokenBytes = 4096;

// The answer the running instance sends once the second-launch callback has returned.
inline constexpr std::uint32_t kForwardAnswer = 1;

// Decodes `bytes` as UTF-8 and encodes the result again, so that every invalid sequence
// becomes one U+FFFD the way the WHATWG Encoding Standard's UTF-8 decoder does it
// (https://encoding.spec.whatwg.org/#utf-8-decoder). Valid input comes back unchanged.
[[nodiscard]] std::string utf8_sanitize(std::string_view bytes);

// The format-1543 payload for a working directory and an argument list (argv[0] first).
// Text that is not valid UTF-8 (Linux paths and arguments are bytes) is sanitized.
[[nodiscard]] std::string encode_payload(std::string_view cwd, const std::vector<std::string>& args);

struct ForwardedLaunch {
    std::string cwd;
    std::vector<std::string> args;
    bool operator==(const ForwardedLaunch&) const = default;
};

// The working directory and arguments in a payload of format `format` (1543 or 1542);
// nullopt for any other format, which the receiver answers without acting on it.
[[nodiscard]] std::optional<ForwardedLaunch> decode_payload(std::uint64_t format, std::string_view payload);

// One message on the instance socket, all integers little-endian:
//   u64 format | u32 payload length | payload | u32 token length | token
// The token is an optional startup-notification id or activation token (empty: none) that
// lets the running instance bring its window to the front; it follows the payload so the
// payload stays exactly as above.
struct ForwardFrame {
    std::uint64_t format = kPayloadFormat;
    std::string payload;
    std::string token;
    bool operator==(const ForwardFrame&) const = default;
};

[[nodiscard]] std::string encode_frame(const ForwardFrame& frame);

// Reads a frame as its bytes arrive, checking each length as soon as it is known.
class FrameReader {
public:
    enum class State { NeedMore, Complete, Invalid };

    // Adds received bytes. Bytes past the end of the frame, or a length above its cap,
    // make the frame invalid; once Complete or Invalid the state no longer changes.
    State feed(std::string_view bytes);
    [[nodiscard]] State state() const { return state_; }
    // How many more bytes the frame needs at least (0 unless NeedMore).
    [[nodiscard]] std::size_t wanted() const;
    // The frame; only meaningful when Complete.
    [[nodiscard]] const ForwardFrame& frame() const { return frame_; }

private:
    State advance();

    State state_ = State::NeedMore;
    std::string buffer_;
    ForwardFrame frame_;
};

// A received token, or "" when it is not something a desktop would hand out: it must be
// valid UTF-8 without control characters.
[[nodiscard]] std::string accepted_token(std::string_view token);

}  // namespace ormel::desktop
