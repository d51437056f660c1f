#!/usr/bin/env bash
# Builds optimised and runs every benchmark binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TAVRO_BENCH_DIR:-$root/build-bench}
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF
for bin in $(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$bin")"; "$bin" "$@"
done
