#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine, the way its tests need it:
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]   run it; its exit status is this script's
#   scripts/wine-run.sh --prepare                    make the template and the prefix, start the server
#   scripts/wine-run.sh --stop                       end the prefix's wineserver
#
# ctest calls it as the cross-compiling emulator. Wine keeps only the low 8 bits of an exit
# status. A crash exits with status 5 instead of opening the debugger.
#
# The build directory is the nearest folder above PROGRAM.exe (or the current folder) holding a
# CMakeCache.txt, or ORMEL_WINE_BUILD_DIR. Under it:
#   wine-template/  a prefix made once with wineboot (about 10 s and 700 MB), never run in;
#                   ORMEL_WINE_TEMPLATE names another folder
#   wine-prefix/    the prefix shared by the tests that need no prefix of their own
# ORMEL_WINE_PREFIX names a prefix to use instead; a missing or empty folder gets a copy of
# the template first, so a test that needs a clean registry and profile asks for a fresh one.
#
# Wine draws nothing unless ORMEL_WINE_DISPLAY names an X display (a test's own Xvfb): without
# it DISPLAY is cleared and the null graphics driver stands in, so no test window ever lands
# on a developer's screen.
set -euo pipefail

find_build_dir() {
    local dir="$1"
    while [[ "$dir" != / && -n "$dir" ]]; do
        [[ -f "$dir/CMakeCache.txt" ]] && { echo "$dir"; return 0; }
        dir="$(dirname "$dir")"
    done
    return 1
}

mode=run
case "${1:-}" in
    --prepare) mode=prepare; shift ;;
    --stop) mode=stop; shift ;;
    "" | -h | --help) sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac

if [[ -n "${ORMEL_WINE_BUILD_DIR:-}" ]]; then
    build="$ORMEL_WINE_BUILD_DIR"
elif [[ "$mode" == run ]] && build="$(find_build_dir "$(cd "$(dirname "$1")" && pwd)")"; then
    :
elif build="$(find_build_dir "$PWD")"; then
    :
else
    echo "wine-run: no build directory above ${1:-$PWD}; set ORMEL_WINE_BUILD_DIR" >&2
    exit 2
fi

template="${ORMEL_WINE_TEMPLATE:-$build/wine-template}"
prefix="${ORMEL_WINE_PREFIX:-$build/wine-prefix}"

export WINEARCH=win64
export WINEDEBUG=-all
# No menu builder: a shortcut a test's installer writes stays in the prefix instead of becoming
# a menu entry of this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
export LANG=C.UTF-8
unset WINELOADER WINESERVER
if [[ -n "${ORMEL_WINE_DISPLAY:-}" ]]; then
    export DISPLAY="$ORMEL_WINE_DISPLAY"
else
    unset DISPLAY
fi
# How long the wineserver outlives its last process: long enough to bridge the gaps between
# the tests of one run, short enough that an interrupted run leaves nothing behind for long.
persist="${ORMEL_WINESERVER_PERSIST:-60}"

make_template() {
    [[ -f "$template/.ormel-ready" ]] && return 0
    echo "wine-run: making the Wine template in $template" >&2
    rm -rf "$template"
    mkdir -p "$template"
    WINEPREFIX="$template" wineboot --init >/dev/null 2>&1 </dev/null 9>&-
    # The null driver where there is no display; under Xvfb the window manager, not Wine,
    # places and decorates the windows.
    WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f \
        >/dev/null 2>&1 </dev/null 9>&-
    WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        >/dev/null 2>&1 </dev/null 9>&-
    WINEPREFIX="$template" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$template" wineserver -w >/dev/null 2>&1 || true
    touch "$template/.ormel-ready"
}

make_prefix() {
    [[ -f "$prefix/.ormel-ready" ]] && return 0
    if [[ -d "$prefix" && -n "$(ls -A "$prefix")" ]]; then
        echo "wine-run: $prefix is not empty and not a prefix made from the template" >&2
        exit 2
    fi
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        make_template
    ) 9>"$template.lock"
    mkdir -p "$prefix"
    cp -a "$template/." "$prefix/"
}

# Starts the prefix's wineserver and, when this call started it, one throw-away process: the
# first process of a new wineserver starts Wine's own helper processes, which keep its
# standard output open, and ctest would wait for them. Nothing Wine starts may inherit the
# lock's descriptor (9), or the lock would be held as long as the server lives.
start_server() {
    if WINEPREFIX="$prefix" wineserver "-p$persist" >/dev/null 2>&1 9>&-; then
        WINEPREFIX="$prefix" wine cmd /c exit 0 >/dev/null 2>&1 </dev/null 9>&- || true
    fi
}

lock="$prefix.lock"
mkdir -p "$(dirname "$prefix")"
case "$mode" in
    stop)
        if [[ -d "$prefix" ]]; then
            WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
        fi
        exit 0
        ;;
    prepare)
        (
            flock 9
            make_prefix
            start_server
        ) 9>"$lock"
        exit 0
        ;;
esac

program="$1"
shift
(
    flock 9
    make_prefix
    start_server
) 9>"$lock"
export WINEPREFIX="$prefix"
exec wine "$program" "$@"
