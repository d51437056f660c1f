#!/usr/bin/env bash
# What one streaming session costs: a private Xvfb, a workload repainting all of it, part
# of it or nothing at 30 Hz, a loopback tavro-relay over TLS (a test CA made on the spot),
# a host tavro-netcli streaming that screen and a viewer tavro-netcli. For each workload it
# prints the frames per second the host sent (from its performance log) and the CPU of
# host and viewer, per process and per thread (from /proc: schedstat of the live threads,
# stat for the whole process, so threads that came and went show as "exited threads"):
# ms of CPU per frame while streaming, % of one core while idle; and the resident memory of
# each process at the end of the measurement.
#
# Usage: stream_cpu.sh BUILD_DIR [SECONDS] [none|part|all ...]
#   SECONDS  length of each measurement (default 10)
#   TAVRO_PAINT_LOAD names another workload binary; TAVRO_STREAM_SIZE another screen size
#   (default 1920x1080).
set -euo pipefail
. "$(dirname "$0")/../../scripts/loopback.sh"
build=$(cd "${1:?usage: stream_cpu.sh BUILD_DIR [SECONDS] [none|part|all ...]}" && pwd)
secs=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))
modes=("$@")
[[ ${#modes[@]} -gt 0 ]] || modes=(none part all)
size=${TAVRO_STREAM_SIZE:-1920x1080}
paint=${TAVRO_PAINT_LOAD:-$build/bench/stream/tavro-paint-load}
relay_bin=$build/tools/relay/tavro-relay
netcli=$build/tools/netcli/tavro-netcli
for bin in "$paint" "$relay_bin" "$netcli"; do
    [[ -x $bin ]] || { echo "stream_cpu: $bin is missing (build with -DTAVRO_BENCH=ON)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "stream_cpu: Xvfb is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-stream-XXXXXX")
pids=()
stop_all() {
    exec 3>&- 4>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# Frame messages that carried tiles (heartbeats carry none); a large frame is several.
parts() { grep -c '"FrameReady".*"tiles":[1-9]' "$1" 2>/dev/null || true; }
. "$(dirname "$0")/session_stats.sh"
# rss NAME PID: the process's resident memory.
rss() { awk -v name="$1" '$1 == "VmRSS:" { printf "%-7s %-16s %6.0f MB\n", name, "rss", $2 / 1024 }' "/proc/$2/status"; }
# report NAME BEFORE AFTER FRAMES: CPU per thread name between two snapshots, in ms per
# frame (or % of one core when no frames were sent).
report() {
    cpu_deltas "$2" "$3" "$secs" | awk -F'\t' -v name="$1" -v secs="$secs" -v n="$4" '
        $1 == "total" { printf "%-7s %-16s %9s\n", name, "total", fmt($2); next }
        { printf "        %-16s %9s\n", $1, fmt($2) }
        function fmt(ns) {
            if (n > 0) return sprintf("%.2f ms/frame", ns / 1e6 / n)
            return sprintf("%.2f %%", ns / 1e7 / secs)
        }'
}

echo "== test TLS material (openssl)"
make_test_tls "$work"
export SSL_CERT_FILE="$work/ca.pem"

run_mode() {
    local mode=$1 dir="$work/$1"
    mkdir -p "$dir"
    Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp 5>"$dir/display" 2>"$dir/xvfb.err" &
    pids+=($!)
    export DISPLAY=":$(wait_for "$dir/display" '^[0-9]' 10)"
    "$paint" "$mode" >"$dir/paint.out" 2>&1 &
    pids+=($!)
    wait_for "$dir/paint.out" '^painting' >/dev/null
    "$relay_bin" --cert "$work/relay.pem" --key "$work/relay.key" \
        >"$dir/relay.out" 2>"$dir/relay.err" &
    pids+=($!)
    local url
    url=$(wait_for "$dir/relay.out" '^wss://')
    mkfifo "$dir/host.in" "$dir/viewer.in"
    TAVRO_PERF_LOG="$dir/host.perf" "$netcli" --home "$dir/host-home" --relay "$url" \
        --host-screen x11 <"$dir/host.in" >"$dir/host.out" 2>"$dir/host.err" &
    pids+=($!)
    local host_pid=$!
    exec 3>"$dir/host.in"
    "$netcli" --home "$dir/viewer-home" --relay "$url" \
        <"$dir/viewer.in" >"$dir/viewer.out" 2>"$dir/viewer.err" &
    pids+=($!)
    local viewer_pid=$!
    exec 4>"$dir/viewer.in"
    local host_id
    host_id=$(field "$(wait_for "$dir/host.out" '"state":"Online"')" text)
    wait_for "$dir/viewer.out" '"state":"Online"' >/dev/null
    echo '{"SetPassword":{"text":"314-159"}}' >&3
    sleep 0.2
    echo '{"Connect":{"id":"'"$host_id"'","password":"314-159","name":"Bench","want_control":true}}' >&4
    wait_for "$dir/viewer.out" 'SessionStarted' >/dev/null
    # The first frame, its sharpening and the cursor channel settle first.
    sleep 3
    local p0 p1 s0 s1
    snapshot "$host_pid" >"$dir/host.0"
    snapshot "$viewer_pid" >"$dir/viewer.0"
    p0=$(parts "$dir/viewer.out")
    s0=$(stat_lines "$dir/host.perf")
    sleep "$secs"
    snapshot "$host_pid" >"$dir/host.1"
    snapshot "$viewer_pid" >"$dir/viewer.1"
    p1=$(parts "$dir/viewer.out")
    s1=$(stat_lines "$dir/host.perf")
    local fps n
    fps=$(mean_fps "$dir/host.perf" $(( s0 + 1 )) "$s1")
    n=$(awk -v f="$fps" -v s="$secs" 'BEGIN { printf "%d", f * s + 0.5 }')
    [[ $mode == none ]] && n=0
    printf '== %s: %s at 30 Hz on %s, %s s: %s fps (%s frame messages at the viewer)\n' \
        "$mode" "$(case $mode in none) echo nothing repainted;; part) echo a 480x270 box repainted;;
                                all) echo the whole screen repainted;; esac)" \
        "$size" "$secs" "$fps" "$(( p1 - p0 ))"
    report host "$dir/host.0" "$dir/host.1" "$n"
    rss host "$host_pid"
    report viewer "$dir/viewer.0" "$dir/viewer.1" "$n"
    rss viewer "$viewer_pid"
    stop_all
}

for mode in "${modes[@]}"; do
    case $mode in
        none | part | all) run_mode "$mode" ;;
        *) echo "stream_cpu: unknown workload $mode" >&2; exit 2 ;;
    esac
done
