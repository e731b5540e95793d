// What a second launch hands to the running instance, as bytes: the payload (working
// directory and arguments) and the message that carries it. Pure functions only; how the
// message travels is the platform's (desktop/linux/instance_socket_glib.cpp).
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

// One message from a second launch: the payload's format, the payload, and an optional
// startup-notification id or activation token (empty: none) that lets the running instance
// bring its window to the front.
struct ForwardFrame {
    std::uint64_t format = kPayloadFormat;
    std::string payload;
    std::string token;
    bool operator==(const ForwardFrame&) const = default;
};

// A received token, or "" when it is not something a desktop would hand out: it must be
// valid UTF-8 without control characters.
[[nodiscard]] std::string accepted_token(std::string_view token);

}  // namespace ormel::desktop
