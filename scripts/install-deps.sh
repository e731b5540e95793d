#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and every test need. Quick and silent when
# they are all present already; otherwise one apt-get update and one apt-get install.
set -euo pipefail

# The one list. Add a package here when the build or a test starts needing it.
PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev git
    # libraries the program links
    libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libspng-dev libbrotli-dev libicu-dev
    libdbusmenu-glib-dev
    # unit tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # the demo certificate and the demo service
    openssl ca-certificates python3
    # end-to-end tests: a private desktop session
    xvfb openbox xdotool x11-utils dbus-daemon imagemagick fonts-dejavu-core strace
    python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 python3-pytest
    # checks of the packaging files, and the Debian package's dependencies
    desktop-file-utils appstream dpkg-dev
    # the page scripts' unit tests run them in Node
    nodejs
)

missing=()
for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all ${#PACKAGES[@]} packages present"
    exit 0
fi

SUDO=()
if ((EUID != 0)); then
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null
