#!/usr/bin/env bash
# Configures and builds one tree. Usage: build.sh BUILD_DIR [extra cmake args...]
# TAVRO_BUILD_TARGET names a single target to build instead of everything; TAVRO_JOBS caps
# the parallel jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j"${TAVRO_JOBS:-$(nproc)}" ${TAVRO_BUILD_TARGET:+--target "$TAVRO_BUILD_TARGET"}
