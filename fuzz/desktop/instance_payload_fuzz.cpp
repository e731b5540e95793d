// libFuzzer target: the second-launch frame reader and payload decoder, which read what
// another process sends. Invariants checked on every input:
// - the UTF-8 replacement is idempotent;
// - a decoded format-1543 payload encodes back to exactly the sanitized payload;
// - a frame the reader completes encodes back to exactly the bytes it was fed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "desktop/instance_payload.h"
#include "desktop/linux/instance_frame.h"

using namespace ormel::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string clean = base::utf8_sanitize(input);
    if (base::utf8_sanitize(clean) != clean) std::abort();

    if (!input.empty()) {
        const std::uint64_t format = input[0] % 3 == 0 ? kPayloadFormat : input[0] % 3 == 1 ? kPayloadFormatLegacy : 7;
        const std::string_view payload = input.substr(1);
        const auto launch = decode_payload(format, payload);
        if ((format == 7) != !launch) std::abort();
        if (format == kPayloadFormat && encode_payload(launch->cwd, launch->args) != base::utf8_sanitize(payload))
            std::abort();
    }

    // Fed in uneven pieces, as a socket may deliver them.
    FrameReader reader;
    std::size_t at = 0, piece = 1;
    while (at < input.size() && reader.state() == FrameReader::State::NeedMore) {
        reader.feed(input.substr(at, piece));
        at += piece;
        piece = piece * 3 % 17 + 1;
    }
    if (reader.state() == FrameReader::State::Complete) {
        if (encode_frame(reader.frame()) != input.substr(0, std::min(at, input.size()))) std::abort();
        if (reader.frame().payload.size() > kMaxPayloadBytes || reader.frame().token.size() > kMaxTokenBytes)
            std::abort();
    }
    return 0;
}
