// Start-up faults on demand, for the tests of the error paths that nothing else can reach
// (a thread that cannot start, a configuration that fails to build). Only a test build has
// them: configured with ORMEL_FAULT_INJECTION, it takes the name of one fault from
// ORMEL_TEST_FAULT. In every other build `injected` is a constant false and the variable is
// never read.
#pragma once

#include <string_view>

#if defined(ORMEL_FAULT_INJECTION)
#include <cstdlib>
#endif

namespace ormel {

// The faults: "config-thread", "config", "service-init", "setup", "setup-after-window". (The
// shell reads one more, "sandbox", itself: shell/gtk/sandbox.cpp.)
[[nodiscard]] inline bool injected([[maybe_unused]] std::string_view fault) {
#if defined(ORMEL_FAULT_INJECTION)
    const char* named = std::getenv("ORMEL_TEST_FAULT");
    return named != nullptr && fault == named;
#else
    return false;
#endif
}

}  // namespace ormel
