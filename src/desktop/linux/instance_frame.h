// The wire format of the instance socket: one frame carries one forwarded launch, all
// integers little-endian:
//   u64 format | u32 payload length | payload | u32 token length | token
// The token follows the payload so the payload stays exactly as sent elsewhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/instance_payload.h"

namespace ormel::desktop {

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

}  // namespace ormel::desktop
