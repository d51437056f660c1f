#!/usr/bin/env bash
# The whole chain GUI to GUI, on every renderer in one run: for each renderer, two tavro
# windows, each on its own private Xvfb, in a session through a loopback tavro-relay over
# TLS (a test CA made on the spot). The host's screen (1920x1080) carries a workload
# (tavro-paint-load), captured with "xshm"; the viewer shows it in the Sessions page. The
# session is set up through the test line protocol (TAVRO_TEST_STDIO). One session goes
# through three phases, each measured over a fixed window after a warm-up:
#   idle       the workload paints nothing: CPU of each window as a share of one core;
#   full       the whole screen repainted at 30 Hz: frames per second shown and sent, CPU
#              per shown frame of each window (from /proc/PID/stat) and per thread, then
#              the input round trip (a key pressed on the viewer's display while the remote
#              view has the keyboard, to that key seen on the host's display,
#              tavro-key-probe);
#   maximised  the same with the viewer window grown to its whole 1920x1200 display.
# Resident memory (VmRSS) of each process is read at the end of each phase. Beside it, the
# same workloads through the headless chain (stream_cpu.sh: tavro-netcli at both ends) show
# what the windows add, as ratios. Prints Markdown tables; every process and file it made
# is gone when it ends, however it ends.
#
# Usage: gui_session.sh BUILD_DIR [SECONDS] [RENDERER...]
#   SECONDS  length of each measurement (default 10); RENDERER soft, opgl or vulk (default
#   all three); TAVRO_GUI_KEYS keys to time (default 30); TAVRO_GUI_HEADLESS=0 leaves the
#   headless run out.
set -euo pipefail
. "$(dirname "$0")/../../scripts/loopback.sh"
build=$(cd "${1:?usage: gui_session.sh BUILD_DIR [SECONDS] [RENDERER...]}" && pwd)
secs=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))
renderers=("$@")
[[ ${#renderers[@]} -gt 0 ]] || renderers=(soft opgl vulk)
for r in "${renderers[@]}"; do
    case $r in soft | opgl | vulk) ;; *) echo "gui_session: unknown renderer $r" >&2; exit 2 ;; esac
done
keys=${TAVRO_GUI_KEYS:-30}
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
stop_pids() {
    local pid
    for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 100); do
        local alive=0
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        (( alive )) || break
        sleep 0.1
    done
    for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
stop_all() {
    exec 3>&- 4>&- 2>/dev/null || true
    (( ${#pids[@]} )) && stop_pids "${pids[@]}"
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
run_dir=$work
fail() {
    echo "gui_session: $*" >&2
    for f in "$run_dir"/*.err; do
        [[ -s $f ]] && { echo "--- $(basename "$f")" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

# xvfb NAME SIZE: a private X server (no TCP); its display number in $display.
xvfb() {
    Xvfb -displayfd 5 -screen 0 "$2x24" -nolisten tcp 5>"$run_dir/$1.display" \
        2>"$run_dir/$1-xvfb.err" &
    pids+=($!)
    display=$(wait_for "$run_dir/$1.display" '^[0-9]' 10) || fail "the $1's Xvfb did not start"
}
# Each line of standard input, behind the wall-clock time it was read.
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
# start_tavro NAME DISPLAY RENDERER: a tavro window with its own home and key, fed from
# NAME.in; its state lines go to NAME.out, stamped.
start_tavro() {
    local name=$1 display=$2 renderer=$3 d=$run_dir
    mkdir -p "$d/$name-home"
    mkfifo "$d/$name.in" "$d/$name.pipe"
    stamp <"$d/$name.pipe" >"$d/$name.out" &
    pids+=($!)
    DISPLAY=":$display" SDL_VIDEODRIVER=x11 TMPDIR="$d" TAVRO_HOME="$d/$name-home" \
        TAVRO_PROTECT_KEY="$d/$name.key" TAVRO_RELAY="$url" TAVRO_NO_MSGBOX=1 \
        TAVRO_TEST_STDIO=1 TAVRO_CAPTURE=xshm TAVRO_PERF_LOG="$d/$name.perf" \
        "$tavro" "--renderer=$renderer" <"$d/$name.in" >"$d/$name.pipe" 2>"$d/$name.err" &
    pids+=($!)
    last_pid=$!
}
# start_paint MODE: the workload on the host's display.
start_paint() {
    DISPLAY=":$hd" "$paint" "$1" >"$run_dir/paint-$1.out" 2>"$run_dir/paint-$1.err" &
    paint_pid=$!
    pids+=($paint_pid)
    wait_for "$run_dir/paint-$1.out" '^painting' 10 >/dev/null || fail "the workload did not start"
}

. "$(dirname "$0")/../stream/session_stats.sh"
# frames_at FILE: "<time> <frames>" of the newest state line of FILE.
frames_at() {
    grep '"frames":' "$1" | tail -n 1 | sed 's/^\([0-9.]*\) .*"frames":\([0-9]*\).*/\1 \2/'
}
# rss PID: resident memory in MB.
rss() { awk '$1 == "VmRSS:" { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
total() { awk -F'\t' '$1 == "total" { print $2 }' "$1"; }

# measure PHASE: one measured window of the running session. Writes PHASE.vals (lines
# "key value": shown and sent fps, frames shown, wall seconds, host and viewer CPU in ns,
# resident MB) and PHASE.{host,viewer}.cpu (per thread).
measure() {
    local phase=$1 d=$run_dir ft0 f0 ft1 f1 w0 w1 s0 s1
    read -r ft0 f0 <<<"$(frames_at "$d/viewer.out")"
    w0=$EPOCHREALTIME
    snapshot "$host_pid" >"$d/$phase.host.0"
    snapshot "$viewer_pid" >"$d/$phase.viewer.0"
    s0=$(stat_lines "$d/host.perf")
    sleep "$secs"
    read -r ft1 f1 <<<"$(frames_at "$d/viewer.out")"
    w1=$EPOCHREALTIME
    snapshot "$host_pid" >"$d/$phase.host.1"
    snapshot "$viewer_pid" >"$d/$phase.viewer.1"
    s1=$(stat_lines "$d/host.perf")
    cpu_deltas "$d/$phase.host.0" "$d/$phase.host.1" "$secs" >"$d/$phase.host.cpu"
    cpu_deltas "$d/$phase.viewer.0" "$d/$phase.viewer.1" "$secs" >"$d/$phase.viewer.cpu"
    {
        echo "frames $(( f1 - f0 ))"
        awk -v w0="$w0" -v w1="$w1" 'BEGIN { printf "wall %.3f\n", w1 - w0 }'
        awk -v n="$(( f1 - f0 ))" -v t0="$ft0" -v t1="$ft1" \
            'BEGIN { printf "shown_fps %.1f\n", (t1 > t0 ? n / (t1 - t0) : 0) }'
        echo "sent_fps $(mean_fps "$d/host.perf" $(( s0 + 1 )) "$s1")"
        echo "host_ns $(total "$d/$phase.host.cpu")"
        echo "viewer_ns $(total "$d/$phase.viewer.cpu")"
        echo "host_rss $(rss "$host_pid")"
        echo "viewer_rss $(rss "$viewer_pid")"
    } >"$d/$phase.vals"
}

# run_renderer RENDERER: one session through the three phases; results under $work/RENDERER.
run_renderer() {
    local r=$1
    run_dir=$work/$r
    mkdir -p "$run_dir"
    local d=$run_dir
    "$relay_bin" --cert "$work/relay.pem" --key "$work/relay.key" \
        >"$d/relay.out" 2>"$d/relay.err" &
    pids+=($!)
    url=$(wait_for "$d/relay.out" '^wss://') || fail "the relay did not start"
    xvfb host 1920x1080
    hd=$display
    xvfb viewer 1920x1200
    vd=$display

    start_tavro host "$hd" "$r"
    host_pid=$last_pid
    exec 3>"$d/host.in"
    local host_id
    host_id=$(field "$(wait_for "$d/host.out" '"relay":"Online"' 30 || true)" own_id)
    [[ $host_id =~ ^[0-9]{9}$ ]] || fail "the $r host did not come online"
    echo "password 271-828" >&3
    wait_for "$d/host.out" '"done":1' 10 >/dev/null || fail "the $r host took no password"
    start_paint none

    start_tavro viewer "$vd" "$r"
    viewer_pid=$last_pid
    exec 4>"$d/viewer.in"
    wait_for "$d/viewer.out" '"relay":"Online"' 30 >/dev/null ||
        fail "the $r viewer did not come online"
    # A refused first attempt (the relay may not know the password yet) is tried again.
    local started=
    for _ in 1 2 3; do
        echo "connect $host_id 271828" >&4
        if wait_for "$d/viewer.out" '"texture":\[1920,1080\]' 15 >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    [[ -n $started ]] || fail "no $r session: the viewer never showed the host's 1920x1080 screen"

    # The remote view in the Sessions page takes the keyboard on a click: in the middle of
    # the window, which the view fills.
    local win X Y WIDTH HEIGHT SCREEN
    win=$(DISPLAY=":$vd" xdotool search --onlyvisible --class Tavro | head -n 1) ||
        fail "no tavro window on the $r viewer's display"
    eval "$(DISPLAY=":$vd" xdotool getwindowgeometry --shell "$win")"
    DISPLAY=":$vd" xdotool mousemove $(( X + WIDTH / 2 )) $(( Y + HEIGHT / 2 )) click 1
    echo "viewer_size ${WIDTH}x${HEIGHT}" >"$d/size.vals"

    # The first frame, its sharpening and the cursor channel settle first.
    sleep 3
    measure idle

    stop_pids "$paint_pid"
    start_paint all
    sleep 3
    measure full
    "$probe" ":$vd" ":$hd" "$keys" >"$d/keys.out" 2>"$d/keys.err" || true
    grep '^keys ' "$d/keys.out" >"$d/keys.line" ||
        echo "keys sent=$keys seen=0 median_ms=- p95_ms=-" >"$d/keys.line"

    DISPLAY=":$vd" xdotool windowmove "$win" 0 0 windowsize "$win" 1920 1200
    sleep 1
    eval "$(DISPLAY=":$vd" xdotool getwindowgeometry --shell "$win")"
    echo "maximised_size ${WIDTH}x${HEIGHT}" >>"$d/size.vals"
    sleep 2
    measure max
    backend=$(sed -n 's/.*PERF host backend=\([a-z]*\) .*fps=.*/\1/p' "$d/host.perf" | tail -n 1)
    echo "backend ${backend:-?}" >>"$d/size.vals"
    stop_all
    run_dir=$work
}

make_test_tls "$work"
export SSL_CERT_FILE="$work/ca.pem"
for r in "${renderers[@]}"; do run_renderer "$r"; done

# The same workloads through the headless chain (tavro-netcli at both ends, no window).
hl=0
if [[ ${TAVRO_GUI_HEADLESS:-1} != 0 ]]; then
    bash "$(dirname "$0")/../stream/stream_cpu.sh" "$build" "$secs" none all >"$work/headless.out" \
        2>"$work/headless.err" || fail "the headless run failed"
    hl=1
fi
# hl_get MODE WHO FIELD: a figure of the headless run: "fps", "value" (ms per frame while
# frames flow, % of a core when idle) or "rss" (MB).
hl_get() {
    awk -v mode="$1" -v who="$2" -v what="$3" '
        /^== / { m = $2; sub(":", "", m); if (m == mode) for (i = 1; i <= NF; i++) if ($i == "fps") fps = $(i - 1) }
        m == mode && $1 == who && $2 == "total" { val = $3 }
        m == mode && $1 == who && $2 == "rss" { rss = $3 }
        END {
            if (what == "fps") print fps; else if (what == "value") print val; else print rss
        }' "$work/headless.out"
}
val() { awk -v k="$3" '$1 == k { print $2 }' "$work/$1/$2.vals"; }
# per_frame NS FRAMES: CPU ms per shown frame.
per_frame() { awk -v n="$2" -v ns="$1" 'BEGIN { if (n > 0) printf "%.1f", ns / 1e6 / n; else printf "-" }'; }
# core NS WALL: CPU as a share of one core.
core() { awk -v ns="$1" -v w="$2" 'BEGIN { printf "%.1f", ns / 1e7 / w }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2fx", a / b; else printf "-" }'; }
pf() { per_frame "$(val "$1" "$2" "$3"_ns)" "$(val "$1" "$2" frames)"; }
cs() { core "$(val "$1" "$2" "$3"_ns)" "$(val "$1" "$2" wall)"; }
kv() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $(cat "$work/$1/keys.line")"; }

hl_fps=- hl_idle_h=- hl_idle_v=- hl_full_h=- hl_full_v=- hl_rss_h=- hl_rss_v=-
if (( hl )); then
    hl_fps=$(hl_get all host fps)
    hl_idle_h=$(hl_get none host value)
    hl_idle_v=$(hl_get none viewer value)
    hl_full_h=$(hl_get all host value)
    hl_full_v=$(hl_get all viewer value)
    hl_rss_h=$(hl_get all host rss)
    hl_rss_v=$(hl_get all viewer rss)
fi

first=${renderers[0]}
printf 'Host screen 1920x1080 captured with "%s"; viewer window %s (maximised: %s) on a\n' \
    "$(awk '$1 == "backend" { print $2 }' "$work/$first/size.vals")" \
    "$(awk '$1 == "viewer_size" { print $2 }' "$work/$first/size.vals")" \
    "$(awk '$1 == "maximised_size" { print $2 }' "$work/$first/size.vals")"
printf '1920x1200 display; %s s measured per phase after a warm-up. Headless CPU is per frame\n' "$secs"
printf 'sent; the ratios are window CPU per shown frame over headless CPU per frame.\n\n'
printf '| measure |'
for r in "${renderers[@]}"; do printf ' %s |' "$r"; done
printf ' headless |\n|---|'
for r in "${renderers[@]}"; do printf -- '---|'; done
printf -- '---|\n'
row() {
    local label=$1 hlcell=$2 fn=$3
    printf '| %s |' "$label"
    for r in "${renderers[@]}"; do printf ' %s |' "$($fn "$r")"; done
    printf ' %s |\n' "$hlcell"
}
c_idle() { printf '%s %% / %s %%' "$(cs "$1" idle host)" "$(cs "$1" idle viewer)"; }
c_fps() { printf '%s / %s' "$(val "$1" full shown_fps)" "$(val "$1" full sent_fps)"; }
c_full() { printf '%s / %s ms' "$(pf "$1" full host)" "$(pf "$1" full viewer)"; }
c_ratio() {
    printf '%s / %s' "$(ratio "$(pf "$1" full host)" "$hl_full_h")" \
        "$(ratio "$(pf "$1" full viewer)" "$hl_full_v")"
}
c_max() { printf '%s ms (%s fps)' "$(pf "$1" max viewer)" "$(val "$1" max shown_fps)"; }
c_max_ratio() { ratio "$(pf "$1" max viewer)" "$hl_full_v"; }
c_core_full() { printf '%s %% / %s %%' "$(cs "$1" full host)" "$(cs "$1" full viewer)"; }
c_rss_idle() { printf '%s / %s MB' "$(val "$1" idle host_rss)" "$(val "$1" idle viewer_rss)"; }
c_rss_full() { printf '%s / %s MB' "$(val "$1" full host_rss)" "$(val "$1" full viewer_rss)"; }
c_rss_max() { printf '%s MB' "$(val "$1" max viewer_rss)"; }
c_keys() { printf '%s / %s ms (%s of %s)' "$(kv "$1" median_ms)" "$(kv "$1" p95_ms)" "$(kv "$1" seen)" "$(kv "$1" sent)"; }
row 'session open, nothing changing: host / viewer CPU' "$hl_idle_h % / $hl_idle_v %" c_idle
row 'full change: frames per second shown / sent' "- / $hl_fps" c_fps
row 'full change: host / viewer CPU per shown frame' "$hl_full_h / $hl_full_v ms" c_full
row 'full change: host / viewer over headless' '1 / 1' c_ratio
row 'full change: host / viewer CPU, share of one core' '-' c_core_full
row 'maximised viewer: CPU per shown frame' '-' c_max
row 'maximised viewer over headless' '-' c_max_ratio
row 'resident memory, session idle: host / viewer' '-' c_rss_idle
row 'resident memory, full change: host / viewer' "$hl_rss_h / $hl_rss_v MB" c_rss_full
row 'resident memory, maximised viewer' '-' c_rss_max
row 'key round trip, median / p95' '-' c_keys

# Where the windows' time goes, per thread.
for r in "${renderers[@]}"; do
    for phase in idle full max; do
        for side in host viewer; do
            [[ $phase == max && $side == host ]] && continue
            printf '\n| %s %s, %s (thread) | CPU per shown frame | share of one core |\n|---|---|---|\n' \
                "$r" "$side" "$phase"
            while IFS=$'\t' read -r name ns; do
                [[ $name == total ]] && continue
                if [[ $phase == idle ]]; then
                    printf '| %s | - | %s %% |\n' "$name" "$(core "$ns" "$(val "$r" "$phase" wall)")"
                else
                    printf '| %s | %s ms | %s %% |\n' "$name" "$(per_frame "$ns" "$(val "$r" "$phase" frames)")" \
                        "$(core "$ns" "$(val "$r" "$phase" wall)")"
                fi
            done <"$work/$r/$phase.$side.cpu"
        done
    done
done
