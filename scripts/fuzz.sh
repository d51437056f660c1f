#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seed corpus.
# Usage: fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
build=${TAVRO_FUZZ_DIR:-$root/build-fuzz}
TAVRO_BUILD_TARGET=fuzz_all "$root/scripts/build.sh" "$build" -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF -DTAVRO_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p "$build/artifacts"
status=0
for bin in $(find "$build/fuzz" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$bin")
  corpus="$root/fuzz/corpus/$name"
  work="$build/corpus/$name"
  mkdir -p "$work"
  echo "== $name (${secs}s)"
  dirs=("$work")
  [ -d "$corpus" ] && dirs+=("$corpus")
  # The target's own options (tavro_fuzz MAX_LEN), written beside it by the build.
  opts=()
  [ -f "$bin.options" ] && read -r -d '' -a opts <"$bin.options" || true
  if ! "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "${opts[@]}" \
      -artifact_prefix="$build/artifacts/$name-" "${dirs[@]}" >"$build/$name.log" 2>&1; then
    echo "FAILED: $name"; tail -40 "$build/$name.log"; status=1
  else
    grep -E '^Done|#[0-9]+.*DONE' "$build/$name.log" | tail -1 || true
  fi
done
exit $status
