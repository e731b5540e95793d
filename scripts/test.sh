#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end tests in the
# "ci" build (warnings are errors), the unit tests again under the sanitizers ("asan"), a
# build of the release program ("release") so that configuration cannot rot, and the
# Windows build ("windows", cross-built with mingw-w64) with its tests under Wine.
#
#   ./scripts/test.sh                 all four
#   ORMEL_SKIP_ASAN=1 ./scripts/test.sh
#   ORMEL_SKIP_RELEASE=1 ./scripts/test.sh
#   ORMEL_SKIP_WINDOWS=1 ./scripts/test.sh
#
# Exits non-zero when any build or test fails; ctest prints its own summary for each run.
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=$(nproc)

bash scripts/install-deps.sh || exit 1

failed=()
stage() { echo; echo "==== $* ===="; }

# ---- the test build: unit and end-to-end tests ----
stage "ci: configure and build (build-test)"
if cmake --preset ci && cmake --build --preset ci -j "$jobs"; then
    stage "ci: ctest"
    ctest --preset ci -j "$jobs" --timeout 900 || failed+=("ci tests")
else
    failed+=("ci build")
fi

# ---- the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer ----
if [[ "${ORMEL_SKIP_ASAN:-0}" != 1 ]] && compgen -G "tests/unit/*_test.cpp" >/dev/null; then
    stage "asan: configure and build the unit tests (build-asan)"
    if cmake --preset asan && cmake --build --preset asan -j "$jobs"; then
        stage "asan: ctest -L unit"
        ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --preset asan -j "$jobs" --timeout 300 || failed+=("asan tests")
    else
        failed+=("asan build")
    fi
fi

# ---- the release program: builds, nothing to run ----
if [[ "${ORMEL_SKIP_RELEASE:-0}" != 1 ]]; then
    stage "release: configure and build ormel-desktop (build-release)"
    if ! { cmake --preset release && cmake --build --preset release -j "$jobs"; }; then
        failed+=("release build")
    fi
fi

# ---- the Windows build: the portable unit tests and the tests of tests/win32 under Wine ----
# Wine's prefix is made once per build folder (build-windows/wine-template) and copied per test.
# Every test of that build runs an x86-64 Windows program, which Wine runs only on an x86-64
# host: elsewhere (an arm64 machine) the build is made and checked to link, and its tests are
# skipped, which the summary says.
wine_runs_x86_64() {
    case "$(uname -m)" in
        x86_64 | amd64) command -v wine >/dev/null ;;
        *) return 1 ;;
    esac
}
skipped=()
if [[ "${ORMEL_SKIP_WINDOWS:-0}" != 1 ]]; then
    stage "windows: configure and build (build-windows)"
    if cmake --preset windows && cmake --build --preset windows -j "$jobs"; then
        if wine_runs_x86_64; then
            stage "windows: ctest under Wine"
            ctest --preset windows -j "$jobs" --timeout 900 || failed+=("windows tests")
        else
            skipped+=("the Windows tests under Wine: Wine cannot run x86-64 programs on this $(uname -m) host")
            echo "test.sh: built the Windows program; skipped ${skipped[-1]}"
        fi
    else
        failed+=("windows build")
    fi
fi

echo
for what in "${skipped[@]}"; do echo "test.sh: skipped $what"; done
if ((${#failed[@]})); then
    echo "test.sh: FAILED: ${failed[*]}"
    exit 1
fi
echo "test.sh: all builds and tests passed"
