#!/usr/bin/env bash
# Installs what is missing, builds (without tests), and runs the main job: two tavro windows,
# each on its own private Xvfb (never the user's display), hold a whole session through a
# loopback tavro-relay over TLS with a CA made on the spot, driven with xdotool and xclip as a
# person would (tavro-session-run). Pictures of both screens at every step are left in
# out/session/. The headless demo of two tavro-netcli copies is scripts/demo.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TAVRO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build" -DTAVRO_TESTS=OFF -DTAVRO_BENCH=OFF
out=${TAVRO_SESSION_OUT:-$root/out/session}
rm -rf "$out"
mkdir -p "$out"
status=0
"$build/tools/session_run/tavro-session-run" "$out" || status=$?
echo "pictures of the session: $out"
exit "$status"
