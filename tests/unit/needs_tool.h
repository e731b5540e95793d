// A test that needs an outside program (Node, dbus-daemon) skips where it is not installed,
// except under CI (CI=true): there the install script has put it in place, so its absence is a
// broken set-up and the test fails.
#pragma once

#include <cstdlib>
#include <string_view>

#include <glib.h>

namespace testing_support {

inline bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && (std::string_view(ci) == "true" || std::string_view(ci) == "1");
}

inline bool installed(const char* program) {
    g_autofree gchar* found = g_find_program_in_path(program);
    return found != nullptr;
}

}  // namespace testing_support

// In a test body or SetUp.
#define REQUIRE_TOOL(program)                                                                             \
    do {                                                                                                  \
        if (!testing_support::installed((program))) {                                                     \
            if (testing_support::on_ci()) FAIL() << (program) << " is not installed, although CI is set"; \
            GTEST_SKIP() << (program) << " is not installed";                                             \
        }                                                                                                 \
    } while (false)
