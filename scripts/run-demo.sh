#!/usr/bin/env bash
# Builds the demo configuration in build/ and runs the program against the demo service on
# loopback, with that build folder's own generated certificate. The demo service stops when
# the program exits (tray menu "Quit"; closing the window only hides it).
#
#   ./scripts/run-demo.sh [program arguments, e.g. --hidden] [--port PORT]
#
# The service listens on the port of the build's ORMEL_SERVICE_HOST (8443 unless changed).
# --port PORT rebuilds the program for https://localhost:PORT and keeps that for later runs.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=build
usage() { echo "usage: $0 [--port PORT] [program arguments]" >&2; exit 2; }

configure=(cmake --preset default)
# --port may come anywhere; every other argument goes to the program in its order.
program_args=()
while (($#)); do
    if [[ "$1" == "--port" ]]; then
        [[ "${2:-}" =~ ^[0-9]+$ ]] && ((10#$2 >= 1 && 10#$2 <= 65535)) || usage
        configure+=("-DORMEL_SERVICE_HOST=localhost:$((10#$2))")
        shift 2
    else
        program_args+=("$1")
        shift
    fi
done
set -- ${program_args[@]+"${program_args[@]}"}

bash scripts/install-deps.sh demo
"${configure[@]}" >/dev/null

host=$(sed -n 's/^ORMEL_SERVICE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
port=${host##*:}
[[ "$host" == *:* ]] || port=443

# Something else on the port would answer in the demo service's place; say so before
# building, and how to move.
port_in_use() {
    local address
    for address in 127.0.0.1 ::1; do
        if (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null; then return 0; fi
    done
    return 1
}
busy() {
    echo "run-demo: port $port is in use by another program; choose a free one: $0 --port <port> (the program is rebuilt for it)" >&2
    exit 1
}
port_in_use "$port" && busy

cmake --build --preset default -j "$(nproc)" --target ormel-desktop
if [[ ! -f "$build/demo-tls/cert.pem" ]]; then
    echo "run-demo: $build has no demo certificate (ORMEL_TRUST_DEMO_CERT is off)" >&2
    exit 1
fi

# The service says on its standard output when it listens; we wait for that line from our
# own process, so another listener that appeared meanwhile is not taken for it.
ready=$(mktemp)
/usr/bin/python3 tools/demo-service/server.py --cert "$build/demo-tls/cert.pem" \
    --key "$build/demo-tls/key.pem" --port "$port" >"$ready" &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true; rm -f "$ready"' EXIT

for ((tries = 0; ; tries++)); do
    grep -q "^demo service: https://" "$ready" && break
    if ((tries == 100)); then
        echo "run-demo: the demo service did not say it listens within 10 s" >&2
        exit 1
    fi
    if ! kill -0 "$service" 2>/dev/null; then
        status=0
        wait "$service" || status=$?
        ((status == 3)) && busy
        echo "run-demo: the demo service did not start (status $status)" >&2
        exit 1
    fi
    sleep 0.1
done
cat "$ready"

status=0
"$build/src/ormel-desktop" "$@" || status=$?
exit "$status"
