#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: an in-process self-check
# that pairs two ends and exchanges sealed messages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TAVRO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build" -DTAVRO_TESTS=OFF -DTAVRO_BENCH=OFF
exec "$build/tools/selfcheck/tavro-selfcheck"
