/*
 * Turns a ForwardFrame into bytes and rebuilds it from pieces of whatever size arrives. feed
 * gathers the pieces in buffer_ and has advance parse it again from the start, until the frame is
 * complete or invalid. A caller that reads no more than wanted() at a time cannot run past the
 * frame's end.
 */
#include "desktop/linux/instance_frame.h"

namespace ormel::desktop {

namespace {

template <class T>
void put_le(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

template <class T>
T get_le(std::string_view in) {
    T value = 0;
    // Going through unsigned char stops a byte above 0x7F from sign-extending, and widening to T
    // comes before the shift, which can reach 56 bits. Bytes 07 06 give 7 + 6 * 256 = 1543.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

constexpr std::size_t kHeaderBytes = 8 + 4;
constexpr std::size_t kTokenLengthBytes = 4;

}  // namespace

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
    // With a 10-byte payload the token starts at 12 + 10 + 4 = 26 and its length is at 22.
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
    // The view points into buffer_, so both copies must be made before this.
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
    // Cannot wrap: while the state is NeedMore, advance has found the buffer shorter than this
    // total.
    return token_at + token_size - buffer_.size();
}

}  // namespace ormel::desktop
