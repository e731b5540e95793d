#!/bin/sh
# Checks an installed tree of the program the way desktops will read it: the desktop entry and
# the AppStream metainfo pass their validators, the entry starts an installed executable, and
# every icon sits in the hicolor folder of its real size.
#
#   validate.sh [--install BUILD_DIR] [--prefix PREFIX] ROOT APP_ID
#
# ROOT is a file-system root with the program under ROOT/PREFIX (PREFIX /usr unless given),
# such as an unpacked .deb. With --install, BUILD_DIR is first installed there (ROOT is
# emptied first).
# Exit status: 0 valid, 1 invalid, 2 usage, 77 a validator is not installed (skipped).
set -eu

usage() {
    echo "usage: $0 [--install BUILD_DIR] [--prefix PREFIX] ROOT APP_ID" >&2
    exit 2
}
build_dir=""
install_prefix=/usr
while [ $# -gt 2 ]; do
    case "$1" in
        --install) [ $# -ge 4 ] || usage; build_dir=$2; shift 2 ;;
        --prefix) [ $# -ge 4 ] || usage; install_prefix=$2; shift 2 ;;
        *) usage ;;
    esac
done
[ $# -eq 2 ] || usage
case "$install_prefix" in /*) ;; *) usage ;; esac
root=$1
app_id=$2
prefix=$root$install_prefix

for tool in desktop-file-validate appstreamcli od; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (packages desktop-file-utils, appstream)" >&2
        exit 77
    fi
done

if [ -n "$build_dir" ]; then
    rm -rf "$root"
    DESTDIR=$root "${CMAKE:-cmake}" --install "$build_dir" --prefix "$install_prefix" >/dev/null
fi

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

entry="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"

# Reads one key of the [Desktop Entry] group (no locale variants needed here).
entry_key() {
    sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$entry" | head -n 1
}

if [ ! -f "$entry" ]; then
    fail "no desktop entry at $entry"
else
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    # The entry is launched through PATH; the package puts the executable into PREFIX/bin.
    exec_prog=$(entry_key Exec | cut -d ' ' -f 1)
    case "$exec_prog" in
        */*) fail "Exec names a path ($exec_prog); the package installs into PATH" ;;
        "") fail "the entry has no Exec" ;;
        *) [ -x "$prefix/bin/$exec_prog" ] || fail "Exec program $exec_prog is not installed in $prefix/bin" ;;
    esac
    [ "$(entry_key Icon)" = "$app_id" ] || fail "Icon is '$(entry_key Icon)', expected $app_id"
    # Docks match the running window to its entry by this value.
    [ "$(entry_key StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is not $app_id"
fi

if [ ! -f "$metainfo" ]; then
    fail "no metainfo at $metainfo"
else
    appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli rejects $metainfo"
    grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
        || fail "metainfo does not launch $app_id.desktop"
fi

# The tree as a software centre reads it: the metainfo finds its desktop entry and icons.
# validate-tree reads ROOT/usr; a tree under another prefix is shown to it through a link.
tree=$root
scratch=""
if [ "$install_prefix" != /usr ]; then
    scratch=$(mktemp -d)
    ln -s "$(cd "$prefix" && pwd)" "$scratch/usr"
    tree=$scratch
fi
appstreamcli validate-tree --no-net "$tree" >&2 || fail "appstreamcli validate-tree rejects $prefix"
[ -z "$scratch" ] || rm -rf "$scratch"

# Width and height from the PNG header (big-endian words at bytes 16 and 20).
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# Every size the package installs; a folder "NxN@S" holds N-pixel icons drawn at S times N.
icons=0
for folder in 16x16 24x24 32x32 48x48 64x64 128x128 128x128@2 256x256 512x512; do
    icon="$prefix/share/icons/hicolor/$folder/apps/$app_id.png"
    if [ ! -f "$icon" ]; then
        fail "no $folder icon at $icon"
        continue
    fi
    icons=$((icons + 1))
    side=${folder%%x*}
    scale=1
    case "$folder" in *@*) scale=${folder##*@} ;; esac
    expected="$((side * scale))x$((side * scale))"
    actual=$(png_size "$icon")
    [ "$actual" = "$expected" ] || fail "$icon is $actual, its folder $folder says $expected"
done

svg="$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
if [ ! -f "$svg" ]; then
    fail "no scalable icon at $svg"
elif ! grep -q '<svg[[:space:]][^>]*viewBox=' "$svg"; then
    fail "$svg is not an SVG drawing with a viewBox"
else
    icons=$((icons + 1))
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in $root" >&2
    exit 1
fi
echo "valid: $entry, $metainfo, $icons icons"
