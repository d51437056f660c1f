#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the demo of scripts/demo.sh, a
# whole remote session between two headless copies through a loopback relay over TLS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TAVRO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build" -DTAVRO_TESTS=OFF -DTAVRO_BENCH=OFF
exec "$root/scripts/demo.sh" "$build"
