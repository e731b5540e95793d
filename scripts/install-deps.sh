#!/usr/bin/env bash
# Installs the Debian 12 packages that the build needs. Quick and silent when they are all
# present already; otherwise one apt-get update and one apt-get install.
#
#   scripts/install-deps.sh demo    building the program and running it against the demo service
#   scripts/install-deps.sh windows the Windows build (mingw-w64) and its tests under Wine
#   scripts/install-deps.sh         demo, windows, and everything the tests, benchmarks and checks need
#   scripts/install-deps.sh bench   that, and the browser the start-up benchmark compares with
set -euo pipefail

# Add a package to the set that needs it: DEMO when building or running the demo needs it,
# TEST when only a test, a benchmark or a check does.
DEMO=(
    # toolchain
    build-essential cmake ninja-build pkg-config g++
    # libraries the program links
    libgtk-3-dev libwayland-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libspng-dev libbrotli-dev
    # the engine's sandbox for its page processes, and its filter of the session bus
    bubblewrap xdg-dbus-proxy
    # the demo certificate and the demo service
    openssl ca-certificates python3
    # spell checking in text fields: the engine asks enchant, which reads hunspell dictionaries
    enchant-2 hunspell-en-us
    # the translations: msgfmt builds the catalogues and merges them into the desktop entry
    # and the metainfo, whose rules (ITS) come with appstream
    gettext appstream
)
TEST=(
    git
    # the sanitizer and fuzzing builds
    clang libclang-rt-14-dev
    # scripts/format.sh and scripts/lint.sh
    clang-format clang-tidy
    # unit tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # end-to-end tests: a private desktop session
    xvfb openbox xdotool x11-utils dbus-daemon imagemagick fonts-dejavu-core strace
    python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 python3-pytest
    # checks of the packaging files and the Debian package, and its dependencies
    desktop-file-utils appstream dpkg-dev lintian
    # the page scripts' unit tests run them in Node
    nodejs
    # end-to-end tests in a Wayland session: a compositor with a headless backend
    weston
    # end-to-end tests in another language (the locales below) and through a screen
    # reader's eyes (the accessibility bus and its client library)
    locales at-spi2-core gir1.2-atspi-2.0
)
# The locales the end-to-end tests run the program in. A fresh Debian has C.UTF-8 alone, and
# gettext translates nothing in a locale the system lacks.
TEST_LOCALES=(de_DE.UTF-8 fr_FR.UTF-8 es_ES.UTF-8)
# TEST packages installed without the packages they recommend: mutter's would bring in a
# whole desktop, and the tests need only the compositor.
TEST_NO_RECOMMENDS=(
    mutter
)
# The Windows build: cross-compiled with mingw-w64 (posix threads), its tests run under Wine
# (64-bit only) with pytest, Xvfb and ImageMagick for the ones that draw. GoogleTest's sources
# are compiled for Windows; ormel-embed is built natively with the encoder of libbrotli-dev.
# NSIS (makensis) makes the installer.
WINDOWS=(
    cmake ninja-build pkg-config g++ python3 openssl libbrotli-dev nlohmann-json3-dev
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
    googletest wine wine64 xvfb imagemagick python3-pytest nsis
)
# Only the whole-program benchmarks (bench/startup/run.py, bench/downloads/run.py) need these;
# the tests do not.
BENCH=(
    chromium
)

GROUP="${1:-all}"
case "$GROUP" in
    demo) PACKAGES=("${DEMO[@]}") ;;
    windows) PACKAGES=("${WINDOWS[@]}") ;;
    all) PACKAGES=("${DEMO[@]}" "${TEST[@]}" "${TEST_NO_RECOMMENDS[@]}" "${WINDOWS[@]}") ;;
    bench) PACKAGES=("${DEMO[@]}" "${TEST[@]}" "${TEST_NO_RECOMMENDS[@]}" "${WINDOWS[@]}" "${BENCH[@]}") ;;
    *) echo "usage: $0 [demo|windows|bench]" >&2; exit 2 ;;
esac

# The WebView2 SDK of the Windows build, from NuGet through the .NET SDK's own client, into a
# cache outside the source tree (cmake/WebView2.cmake looks there). Without dotnet the Windows
# build makes its stand-in browser area, and says so when it is configured.
ORMEL_NUGET_CACHE="${ORMEL_NUGET_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ormel/nuget}"
# ORMEL_WINDOWS_SDK_CPP=1 also restores the Windows SDK's headers, which only the check of the
# toasts' declarations reads (about 800 MB).
restore_windows_sdk() {
    local nuget projects=(webview2-sdk.csproj)
    nuget="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/nuget"
    [[ "${ORMEL_WINDOWS_SDK_CPP:-0}" == 1 ]] && projects+=(windows-sdk-cpp.csproj)
    if ! command -v dotnet >/dev/null; then
        echo "install-deps: no dotnet: the Windows build will make the stand-in browser area" >&2
        return 0
    fi
    local work project
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    for project in "${projects[@]}"; do
        # The project's own obj/ goes to a scratch folder, never into the source tree.
        DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$nuget/$project" \
            --packages "$ORMEL_NUGET_CACHE" -p:BaseIntermediateOutputPath="$work/" \
            -p:MSBuildProjectExtensionsPath="$work/" --verbosity quiet
    done
}
case "$GROUP" in
    windows | all | bench) WANT_WINDOWS_SDK=1 ;;
    *) WANT_WINDOWS_SDK=0 ;;
esac

missing=()
missing_no_recommends=()
for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] && continue
    if [[ " ${TEST_NO_RECOMMENDS[*]} " == *" $p "* ]]; then
        missing_no_recommends+=("$p")
    else
        missing+=("$p")
    fi
done

# The test locales not generated yet (`locale -a` names them "de_DE.utf8").
missing_locales=()
if [[ "${1:-all}" == all || "${1:-all}" == bench ]]; then
    available=$(locale -a 2>/dev/null || true)
    for l in "${TEST_LOCALES[@]}"; do
        grep -qix "${l%%.*}.utf8" <<<"$available" || missing_locales+=("$l")
    done
fi

SUDO=()
if ((EUID != 0)); then
    SUDO=(sudo)
fi

generate_locales() {
    ((${#missing_locales[@]} > 0)) || return 0
    echo "install-deps: generating the locales ${missing_locales[*]}"
    for l in "${missing_locales[@]}"; do
        # Debian's list of locales to generate: the line "de_DE.UTF-8 UTF-8", commented out
        # until wanted.
        if ! grep -q "^${l} UTF-8" /etc/locale.gen 2>/dev/null; then
            "${SUDO[@]}" sed -i "s/^# *${l} UTF-8/${l} UTF-8/" /etc/locale.gen
            grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    done
    "${SUDO[@]}" locale-gen
}

if ((${#missing[@]} + ${#missing_no_recommends[@]} == 0)); then
    generate_locales
    echo "install-deps: all ${#PACKAGES[@]} packages present"
    if ((WANT_WINDOWS_SDK)); then restore_windows_sdk; fi
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]} ${missing_no_recommends[*]}"
"${SUDO[@]}" apt-get update -q
if ((${#missing[@]} > 0)); then
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null
fi
if ((${#missing_no_recommends[@]} > 0)); then
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing_no_recommends[@]}" </dev/null
fi
generate_locales
if ((WANT_WINDOWS_SDK)); then restore_windows_sdk; fi
