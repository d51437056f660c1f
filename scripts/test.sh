#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TAVRO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build" -DTAVRO_TESTS=ON -DTAVRO_BENCH=ON "$@"
cd "$build"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 300
