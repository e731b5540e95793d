// libFuzzer target: the saved window-state reader, which reads a file anyone with access to
// the user's configuration folder may have changed. Invariant: whatever it accepts is
// written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/window_state_file.h"

using namespace ormel::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = parse_window_state(text);
    if (!records) return 0;
    const auto again = parse_window_state(serialize_window_state(*records));
    if (!again || *again != *records) std::abort();
    return 0;
}
