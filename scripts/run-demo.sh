#!/usr/bin/env bash
# Builds the demo configuration and runs the program against the demo service on
# https://localhost:8443, with the build's generated certificate. The demo service stops when
# the program exits (tray menu "Quit"; closing the window only hides it).
#
#   ./scripts/run-demo.sh [program arguments, e.g. --hidden]
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=build

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target ormel-desktop

host=$(sed -n 's/^ORMEL_SERVICE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
port=${host##*:}
[[ "$host" == *:* ]] || port=443
if [[ ! -f "$build/demo-tls/cert.pem" ]]; then
    echo "run-demo: $build has no demo certificate (ORMEL_TRUST_DEMO_CERT is off)" >&2
    exit 1
fi

/usr/bin/python3 tools/demo-service/server.py --cert "$build/demo-tls/cert.pem" \
    --key "$build/demo-tls/key.pem" --port "$port" &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT

# Give the service a moment to listen; the program would also find it later by itself.
for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    kill -0 "$service" 2>/dev/null || { echo "run-demo: the demo service did not start" >&2; exit 1; }
    sleep 0.1
done

status=0
"$build/src/ormel-desktop" "$@" || status=$?
exit "$status"
