#!/usr/bin/env bash
# The whole chain GUI to GUI: two tavro windows, each on its own private Xvfb, in a session
# through a loopback tavro-relay over TLS (a test CA made on the spot). The host's screen
# (1920x1080) carries a workload repainting it at 30 Hz (tavro-paint-load, "all" by
# default), captured with "xshm"; the viewer shows it in the Sessions page. The session is
# set up through the test line protocol (TAVRO_TEST_STDIO). Over a fixed window after a
# warm-up it measures the frames per second the viewer shows (its state lines), the frames
# per second the host sends (its performance log) and the CPU of each tavro process (from
# /proc/PID/stat) per shown frame and per thread; then the input round trip: a key pressed
# on the viewer's display while the remote view has the keyboard, to that key seen on the
# host's display (tavro-key-probe). Beside it, the same workload through the headless chain
# (stream_cpu.sh: tavro-netcli at both ends) shows what the windows add. Prints Markdown
# tables; every process and file it made is gone when it ends, however it ends.
#
# Usage: gui_session.sh BUILD_DIR [SECONDS] [all|part|none]
#   SECONDS  length of the measurement (default 10); TAVRO_GUI_KEYS keys to time (default
#   30); TAVRO_GUI_HEADLESS=0 leaves the headless run out.
set -euo pipefail
. "$(dirname "$0")/../../scripts/loopback.sh"
build=$(cd "${1:?usage: gui_session.sh BUILD_DIR [SECONDS] [all|part|none]}" && pwd)
secs=${2:-10}
mode=${3:-all}
keys=${TAVRO_GUI_KEYS:-30}
case $mode in all | part | none) ;; *) echo "gui_session: unknown workload $mode" >&2; exit 2 ;; esac
tavro=$build/src/tavro
paint=$build/bench/stream/tavro-paint-load
probe=$build/bench/gui_session/tavro-key-probe
relay_bin=$build/tools/relay/tavro-relay
for bin in "$tavro" "$paint" "$probe" "$relay_bin"; do
    [[ -x $bin ]] || { echo "gui_session: $bin is missing (build with -DTAVRO_BENCH=ON)" >&2; exit 1; }
done
for cmd in Xvfb xdotool openssl; do
    command -v "$cmd" >/dev/null || { echo "gui_session: $cmd is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-gui-session-XXXXXX")
pids=()
# Every child gets SIGTERM (tavro ends its session and exits in order), then at most 10 s
# before SIGKILL.
stop_all() {
    exec 3>&- 4>&- 2>/dev/null || true
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 100); do
        local alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        (( alive )) || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() {
    echo "gui_session: $*" >&2
    for f in "$work"/*.err; do
        [[ -s $f ]] && { echo "--- $(basename "$f")" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

# xvfb NAME SIZE: a private X server (no TCP); its display number in $display.
xvfb() {
    Xvfb -displayfd 5 -screen 0 "$2x24" -nolisten tcp 5>"$work/$1.display" 2>"$work/$1-xvfb.err" &
    pids+=($!)
    display=$(wait_for "$work/$1.display" '^[0-9]' 10) || fail "the $1's Xvfb did not start"
}
# Each line of standard input, behind the wall-clock time it was read.
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
# start_tavro NAME DISPLAY: a tavro window with its own home and key, fed from NAME.in;
# its state lines go to NAME.out, stamped.
start_tavro() {
    local name=$1 display=$2
    mkdir -p "$work/$name-home"
    mkfifo "$work/$name.in" "$work/$name.pipe"
    stamp <"$work/$name.pipe" >"$work/$name.out" &
    pids+=($!)
    DISPLAY=":$display" SDL_VIDEODRIVER=x11 TMPDIR="$work" TAVRO_HOME="$work/$name-home" \
        TAVRO_PROTECT_KEY="$work/$name.key" TAVRO_RELAY="$url" TAVRO_NO_MSGBOX=1 \
        TAVRO_TEST_STDIO=1 TAVRO_CAPTURE=xshm TAVRO_PERF_LOG="$work/$name.perf" \
        "$tavro" --renderer=soft <"$work/$name.in" >"$work/$name.pipe" 2>"$work/$name.err" &
    pids+=($!)
    last_pid=$!
}

. "$(dirname "$0")/../stream/session_stats.sh"
# frames_at FILE: "<time> <frames>" of the newest state line of FILE.
frames_at() {
    grep '"frames":' "$1" | tail -n 1 | sed 's/^\([0-9.]*\) .*"frames":\([0-9]*\).*/\1 \2/'
}

make_test_tls "$work"
export SSL_CERT_FILE="$work/ca.pem"
"$relay_bin" --cert "$work/relay.pem" --key "$work/relay.key" \
    >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
url=$(wait_for "$work/relay.out" '^wss://') || fail "the relay did not start"
xvfb host 1920x1080
hd=$display
xvfb viewer 1600x1000
vd=$display

start_tavro host "$hd"
host_pid=$last_pid
exec 3>"$work/host.in"
host_id=$(field "$(wait_for "$work/host.out" '"relay":"Online"' 30 || true)" own_id)
[[ $host_id =~ ^[0-9]{9}$ ]] || fail "the host did not come online"
echo "password 271-828" >&3
wait_for "$work/host.out" '"done":1' 10 >/dev/null || fail "the host took no password"
DISPLAY=":$hd" "$paint" "$mode" >"$work/paint.out" 2>"$work/paint.err" &
pids+=($!)
wait_for "$work/paint.out" '^painting' 10 >/dev/null || fail "the workload did not start"

start_tavro viewer "$vd"
viewer_pid=$last_pid
exec 4>"$work/viewer.in"
wait_for "$work/viewer.out" '"relay":"Online"' 30 >/dev/null || fail "the viewer did not come online"
# A refused first attempt (the relay may not know the password yet) is tried again.
started=
for _ in 1 2 3; do
    echo "connect $host_id 271828" >&4
    if wait_for "$work/viewer.out" '"texture":\[1920,1080\]' 15 >/dev/null 2>&1; then
        started=1
        break
    fi
done
[[ -n $started ]] || fail "no session: the viewer never showed the host's 1920x1080 screen"

# The remote view in the Sessions page takes the keyboard on a click: in the middle of the
# window, which the view fills.
win=$(DISPLAY=":$vd" xdotool search --onlyvisible --class Tavro | head -n 1) ||
    fail "no tavro window on the viewer's display"
eval "$(DISPLAY=":$vd" xdotool getwindowgeometry --shell "$win")"
DISPLAY=":$vd" xdotool mousemove $(( X + WIDTH / 2 )) $(( Y + HEIGHT / 2 )) click 1

# The first frame, its sharpening and the cursor channel settle first.
sleep 3
read -r ft0 f0 <<<"$(frames_at "$work/viewer.out")"
w0=$EPOCHREALTIME
snapshot "$host_pid" >"$work/host.0"
snapshot "$viewer_pid" >"$work/viewer.0"
s0=$(stat_lines "$work/host.perf")
sleep "$secs"
read -r ft1 f1 <<<"$(frames_at "$work/viewer.out")"
w1=$EPOCHREALTIME
snapshot "$host_pid" >"$work/host.1"
snapshot "$viewer_pid" >"$work/viewer.1"
s1=$(stat_lines "$work/host.perf")
sent_fps=$(mean_fps "$work/host.perf" $(( s0 + 1 )) "$s1")
cpu_deltas "$work/host.0" "$work/host.1" "$secs" >"$work/host.cpu"
cpu_deltas "$work/viewer.0" "$work/viewer.1" "$secs" >"$work/viewer.cpu"

"$probe" ":$vd" ":$hd" "$keys" >"$work/keys.out" 2>"$work/keys.err" || true
key_line=$(grep '^keys ' "$work/keys.out" || echo "keys sent=$keys seen=0 median_ms=- p95_ms=-")
kv() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $key_line"; }

n=$(( f1 - f0 ))
# per_frame NS: CPU time in ms per shown frame (none when the screen stands still: the few
# frames then are heartbeats).
per_frame() {
    [[ $mode == none ]] && { printf -- '-'; return; }
    awk -v n="$n" -v ns="$1" 'BEGIN { if (n > 0) printf "%.1f ms", ns / 1e6 / n; else printf "-" }'
}
# core NS: CPU time as a share of one core over the measured window.
core() { awk -v ns="$1" -v w="$w0 $w1" 'BEGIN { split(w, t, " "); printf "%.1f %%", ns / 1e7 / (t[2] - t[1]) }'; }
total() { awk -F'\t' '$1 == "total" { print $2 }' "$1"; }
shown_fps=$(awk -v n="$n" -v t0="$ft0" -v t1="$ft1" 'BEGIN { printf "%.1f", (t1 > t0 ? n / (t1 - t0) : 0) }')
backend=$(sed -n 's/.*PERF host backend=\([a-z]*\) .*fps=.*/\1/p' "$work/host.perf" | tail -n 1)
host_ns=$(total "$work/host.cpu")
viewer_ns=$(total "$work/viewer.cpu")
stop_all

# The same workload through the headless chain (tavro-netcli at both ends, no window), for
# what the windows add.
hl_fps=- hl_host=- hl_viewer=- hl_host_core=- hl_viewer_core=-
if [[ ${TAVRO_GUI_HEADLESS:-1} != 0 ]]; then
    bash "$(dirname "$0")/../stream/stream_cpu.sh" "$build" "$secs" "$mode" >"$work/headless.out" \
        2>"$work/headless.err" || fail "the headless run failed"
    hl_fps=$(sed -n 's/^== .*: \([0-9.]*\) fps .*/\1/p' "$work/headless.out")
    hl_total() { awk -v who="$1" '$1 == who && $2 == "total" { print $3, $4 }' "$work/headless.out"; }
    # "<ms> ms/frame" while frames flow, "<share> %" when none did.
    hl_cells() {
        local v u
        read -r v u <<<"$(hl_total "$1")"
        if [[ $u == % ]]; then
            printf -- '- %s %%' "$v"
        else
            printf '%.1f ms|%s %%' "$v" "$(awk -v v="$v" -v f="$hl_fps" 'BEGIN { printf "%.1f", v * f / 10 }')"
        fi
    }
    IFS='|' read -r hl_host hl_host_core <<<"$(hl_cells host | sed 's/^- /-|/')"
    IFS='|' read -r hl_viewer hl_viewer_core <<<"$(hl_cells viewer | sed 's/^- /-|/')"
fi

printf 'Host screen 1920x1080 captured with "%s", workload "%s" at 30 Hz; %s s measured after\n' \
    "${backend:-?}" "$mode" "$secs"
printf 'a 3 s warm-up. Headless CPU is per frame sent.\n\n'
printf '| measure | GUI: tavro to tavro (soft) | headless: tavro-netcli to tavro-netcli |\n'
printf '|---|---|---|\n'
printf '| frames per second shown by the viewer | %s | - (no window) |\n' "$shown_fps"
printf '| frames per second sent by the host | %s | %s |\n' "$sent_fps" "$hl_fps"
printf '| host CPU per shown frame | %s | %s |\n' "$(per_frame "$host_ns")" "$hl_host"
printf '| viewer CPU per shown frame | %s | %s |\n' "$(per_frame "$viewer_ns")" "$hl_viewer"
printf '| host CPU, share of one core | %s | %s |\n' "$(core "$host_ns")" "$hl_host_core"
printf '| viewer CPU, share of one core | %s | %s |\n' "$(core "$viewer_ns")" "$hl_viewer_core"
printf '| key round trip, median | %s ms | - |\n' "$(kv median_ms)"
printf '| key round trip, p95 | %s ms (%s of %s keys seen) | - |\n' "$(kv p95_ms)" "$(kv seen)" \
    "$(kv sent)"
# Where the GUI copies' time goes, per thread.
for side in host viewer; do
    printf '\n| %s thread (GUI) | CPU per shown frame | share of one core |\n|---|---|---|\n' "$side"
    while IFS=$'\t' read -r name ns; do
        [[ $name == total ]] && continue
        printf '| %s | %s | %s |\n' "$name" "$(per_frame "$ns")" "$(core "$ns")"
    done <"$work/$side.cpu"
done
