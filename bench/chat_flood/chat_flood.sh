#!/usr/bin/env bash
# A peer flooding a real tavro window with chat: 4 KB lines as fast as a local peer can
# send them (tavro-chat-flooder, a network thread of its own), through a loopback
# tavro-relay over TLS (a test CA made on the spot), for SECONDS. The window runs on its
# own private Xvfb on the software renderer, driven through the test line protocol
# (TAVRO_TEST_STDIO), its frame times taken from its timing file (TAVRO_SOFT_STATS).
#
#   calibration: the flooder against a second flooder that only counts: how fast a peer
#                can send at all.
#   host window: tavro is the host, the flooder a viewer that reached it by password. The
#                memory and frames over the flood, then the host banner's "Pull back"
#                clicked (tavro-banner-click, XTest) while the flood goes on, until the
#                window shows the session ended, then SIGTERM until the process is gone.
#   viewer window: tavro connects to the flooder (a host); the lines it shows are stored
#                (chat history on). The memory and frames over the flood, SIGTERM while
#                the flood goes on, then whether every line shown is in the store, read
#                with tavro-store-cli after the process has gone (the newest 2,000 of a
#                peer are kept).
#
# The window's first chat line comes 2 s before the flood and is reported on its own: it
# bakes the fonts of the notices and opens the sound device, flood or not. A window whose
# memory passes TAVRO_FLOOD_RSS_CAP_MB (default 3000) ends its flood there, so a build
# without bounds cannot take the machine. Prints Markdown tables; every process and file
# it made is gone when it ends, however it ends.
#
# Usage: chat_flood.sh BUILD_DIR [SECONDS]   (default 60); TAVRO_FLOOD_RELAY names another
# tavro-relay than the build's own.
set -euo pipefail
. "$(dirname "$0")/../../scripts/loopback.sh"
build=$(cd "${1:?usage: chat_flood.sh BUILD_DIR [SECONDS]}" && pwd)
secs=${2:-60}
tavro=$build/src/tavro
flooder=$build/bench/chat_flood/tavro-chat-flooder
click=$build/bench/chat_flood/tavro-banner-click
relay_bin=${TAVRO_FLOOD_RELAY:-$build/tools/relay/tavro-relay}
store_cli=$build/tools/store-cli/tavro-store-cli
for bin in "$tavro" "$flooder" "$click" "$relay_bin" "$store_cli"; do
    [[ -x $bin ]] || { echo "chat_flood: $bin is missing (build with -DTAVRO_BENCH=ON)" >&2; exit 1; }
done
for cmd in Xvfb xdotool openssl; do
    command -v "$cmd" >/dev/null || { echo "chat_flood: $cmd is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-chat-flood-XXXXXX")
pids=()
# Every child gets SIGTERM, then at most 10 s before SIGKILL.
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
    echo "chat_flood: $*" >&2
    for f in "$work"/*.err; do
        [[ -s $f ]] && { echo "--- $(basename "$f")" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

# Each line of standard input, behind the wall-clock time it was read.
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
xvfb() {
    Xvfb -displayfd 5 -screen 0 "$2x24" -nolisten tcp 5>"$work/$1.display" 2>"$work/$1-xvfb.err" &
    pids+=($!)
    display=$(wait_for "$work/$1.display" '^[0-9]' 10) || fail "the $1's Xvfb did not start"
}
# start_tavro NAME DISPLAY: a tavro window with its own home and key, fed from NAME.in;
# its state lines go to NAME.out, stamped; its frame times to NAME.stats.
start_tavro() {
    local name=$1 display=$2
    mkdir -p "$work/$name-home"
    mkfifo "$work/$name.in" "$work/$name.pipe"
    stamp <"$work/$name.pipe" >"$work/$name.out" &
    pids+=($!)
    DISPLAY=":$display" SDL_VIDEODRIVER=x11 TMPDIR="$work" TAVRO_HOME="$work/$name-home" \
        TAVRO_PROTECT_KEY="$work/$name.key" TAVRO_RELAY="$url" TAVRO_NO_MSGBOX=1 \
        TAVRO_TEST_STDIO=1 TAVRO_SOFT_STATS="$work/$name.stats" \
        "$tavro" --renderer=soft <"$work/$name.in" >"$work/$name.pipe" 2>"$work/$name.err" &
    pids+=($!)
    last_pid=$!
}
# start_flooder NAME ARGS...: its lines stamped into NAME.out.
start_flooder() {
    local name=$1
    shift
    mkdir -p "$work/$name-home"
    mkfifo "$work/$name.fin" "$work/$name.fpipe"
    stamp <"$work/$name.fpipe" >"$work/$name.out" &
    pids+=($!)
    "$flooder" --home "$work/$name-home" --relay "$url" "$@" <"$work/$name.fin" \
        >"$work/$name.fpipe" 2>"$work/$name.err" &
    pids+=($!)
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
now() { printf '%s' "$EPOCHREALTIME"; }
# Lines of NAME.stats from line FROM to TO: "<longest frame ms> <longest gap ms> <frames>".
frame_stats() {
    sed -n "$2,$3p" "$work/$1.stats" |
        awk '{ t = $1; sub(/.*total_ms=/, "", $0); ms = $0 + 0; if (ms > m) m = ms;
               if (n > 0 && (t - last) * 1000 > g) g = (t - last) * 1000; last = t; n++ }
             END { printf "%.1f %.1f %d", m, g, n }'
}
# last_field NAME KEY: the number that the newest "KEY":{...} state of NAME begins with.
last_shown() { grep "\"$2\":{" "$work/$1.out" | tail -n 1 | sed -n "s/.*\"$2\":{[^}]*\"last\":\"\([0-9]*\) .*/\1/p"; }
shown_lines() { grep "\"$2\":{" "$work/$1.out" | tail -n 1 | sed -n "s/.*\"$2\":{[^}]*\"lines\":\([0-9]*\).*/\1/p"; }
count_of() { grep "^[0-9.]* $2 " "$work/$1.out" | tail -n 1 | awk '{ print $3 }'; }
# measure NAME PID: samples the memory and the frames drawn every 0.25 s for $secs s (less
# when the memory passes $rss_cap_kb, which keeps a program without bounds from taking the
# machine); sets rss0, rss_peak (kB), s0, s1 (timing lines), stall (ms without a new
# frame, at that resolution), measured (s) and capped.
measure() {
    local name=$1 pid=$2
    rss0=$(rss_kb "$pid")
    rss_peak=$rss0
    capped=
    s0=$(( $(wc -l <"$work/$name.stats") + 1 ))
    local t0 end
    t0=$(now)
    end=$(awk -v t="$t0" -v s="$secs" 'BEGIN { printf "%.3f", t + s }')
    local lines last_lines=$(( s0 - 1 )) since=$t0
    stall=0
    while awk -v n="$(now)" -v e="$end" 'BEGIN { exit !(n < e) }'; do
        local r
        r=$(rss_kb "$pid")
        (( r > rss_peak )) && rss_peak=$r
        # The longest stretch without a new frame, as seen from here.
        lines=$(wc -l <"$work/$name.stats")
        if (( lines != last_lines )); then
            last_lines=$lines
            since=$(now)
        fi
        stall=$(awk -v s="$stall" -v a="$since" -v b="$(now)" 'BEGIN { d = (b - a) * 1000; printf "%.0f", (d > s ? d : s) }')
        kill -0 "$pid" 2>/dev/null || fail "the $name window died during the flood"
        if (( r > rss_cap_kb )); then
            capped=" (stopped at $(( rss_cap_kb / 1024 )) MB, after"
            break
        fi
        sleep 0.25
    done
    s1=$(wc -l <"$work/$name.stats")
    measured=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }')
    [[ -n $capped ]] && capped+=" $measured s)"
    return 0
}
# sigterm PID: SIGTERM, then the milliseconds until the process is gone (at most 30 s).
sigterm_ms() {
    local pid=$1 a b
    a=$(now)
    kill -TERM "$pid"
    for _ in $(seq 3000); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    kill -0 "$pid" 2>/dev/null && { echo "over 30000"; return; }
    wait "$pid" 2>/dev/null || true
    b=$(now)
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.0f", (b - a) * 1000 }'
}
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
rss_cap_kb=$(( ${TAVRO_FLOOD_RSS_CAP_MB:-3000} * 1024 ))
# wait_after FILE PATTERN T SECONDS: the stamp of the first line of FILE after time T that
# matches; empty when none comes within SECONDS.
wait_after() {
    for (( i = 0; i < $4 * 100; i++ )); do
        local t
        t=$(awk -v c="$3" -v p="$2" '$1 > c && $0 ~ p { print $1; exit }' "$1")
        [[ -n $t ]] && { echo "$t"; return 0; }
        sleep 0.01
    done
    return 0
}
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
verdict() { awk -v v="$1" -v lim="$2" 'BEGIN { print (v ~ /^[0-9.]+$/ && v + 0 <= lim ? "yes" : "NO") }'; }

make_test_tls "$work"
export SSL_CERT_FILE="$work/ca.pem"
"$relay_bin" --cert "$work/relay.pem" --key "$work/relay.key" \
    >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
url=$(wait_for "$work/relay.out" '^wss://') || fail "the relay did not start"

# ---- calibration: flooder to a counting flooder, 5 s ----
start_flooder sink --host 271-828
exec 5>"$work/sink.fin"
sink_id=$(wait_for "$work/sink.out" ' online ' 30 | awk '{ print $3 }') || fail "the sink did not come online"
sleep 0.5
start_flooder cal --connect "$sink_id" 271828 --flood 5
exec 6>"$work/cal.fin"
wait_for "$work/cal.out" ' flood over' 40 >/dev/null || fail "the calibration flood did not run"
sleep 1
cal_rate=$(( $(count_of sink received) / 5 ))
exec 5>&- 6>&-
sleep 0.5

# ---- host window ----
xvfb host 1600x1000
hd=$display
start_tavro host "$hd"
host_pid=$last_pid
exec 3>"$work/host.in"
host_id=$(field "$(wait_for "$work/host.out" '"relay":"Online"' 30 || true)" own_id)
[[ $host_id =~ ^[0-9]{9}$ ]] || fail "the host window did not come online"
echo "password 271-828" >&3
wait_for "$work/host.out" '"done":1' 10 >/dev/null || fail "the host window took no password"
start_flooder hflood --connect "$host_id" 271828 --flood $(( secs + 60 ))
exec 7>"$work/hflood.fin"
wait_for "$work/hflood.out" ' started' 30 >/dev/null || fail "no session with the host window"
ss=$(( $(wc -l <"$work/host.stats") + 1 ))
wait_for "$work/hflood.out" ' flooding' 30 >/dev/null || fail "the flood did not start"
wait_for "$work/host.out" '"host":{' 10 >/dev/null || fail "the host window shows no session"
measure host "$host_pid"
read -r h_frame h_gap h_frames <<<"$(frame_stats host "$s0" "$s1")"
h_gap=$(awk -v a="$h_gap" -v b="$stall" 'BEGIN { print (b > a ? b : a) }')
read -r h_first _ <<<"$(frame_stats host "$ss" $(( s0 - 1 )))"
h_rss0=$rss0 h_peak=$rss_peak h_capped=$capped h_secs=$measured
h_shown=$(last_shown host host)
h_sent=$(count_of hflood sent)
win=$(DISPLAY=":$hd" xdotool search --onlyvisible --class Tavro | head -n 1) ||
    fail "no tavro window on the host's display"
eval "$(DISPLAY=":$hd" xdotool getwindowgeometry --shell "$win")"
clicked=$("$click" ":$hd" "$X" "$Y" "$WIDTH" "$HEIGHT") || fail "no Pull back button to click"
click_t=$(awk '{ print $4 }' <<<"$clicked")
ended=$(wait_after "$work/host.out" '"host":null' "$click_t" 30)
pull_ms="over 30000"
[[ -n $ended ]] && pull_ms=$(ms_between "$click_t" "$ended")
h_term=$(sigterm_ms "$host_pid")
exec 3>&- 7>&-

# ---- viewer window ----
start_flooder vflood --host 271-828 --flood $(( secs + 60 ))
exec 8>"$work/vflood.fin"
flood_id=$(wait_for "$work/vflood.out" ' online ' 30 | awk '{ print $3 }') ||
    fail "the flooding host did not come online"
xvfb viewer 1600x1000
vd=$display
start_tavro viewer "$vd"
viewer_pid=$last_pid
exec 4>"$work/viewer.in"
wait_for "$work/viewer.out" '"relay":"Online"' 30 >/dev/null || fail "the viewer window did not come online"
echo "connect $flood_id 271828" >&4
wait_for "$work/vflood.out" ' started' 30 >/dev/null || fail "no session with the flooding host"
ss=$(( $(wc -l <"$work/viewer.stats") + 1 ))
wait_for "$work/vflood.out" ' flooding' 30 >/dev/null || fail "the flood did not start"
wait_for "$work/viewer.out" '"view":{' 10 >/dev/null || fail "the viewer window shows no session"
measure viewer "$viewer_pid"
read -r v_frame v_gap v_frames <<<"$(frame_stats viewer "$s0" "$s1")"
v_gap=$(awk -v a="$v_gap" -v b="$stall" 'BEGIN { print (b > a ? b : a) }')
read -r v_first _ <<<"$(frame_stats viewer "$ss" $(( s0 - 1 )))"
v_rss0=$rss0 v_peak=$rss_peak v_capped=$capped v_secs=$measured
v_sent=$(count_of vflood sent)
v_term=$(sigterm_ms "$viewer_pid")
v_shown=$(last_shown viewer view)
exec 4>&- 8>&-

# Every line shown is in the store: the store keeps a peer's newest 2,000 rows, so its
# newest row is at least the last line the window said it showed, and from 2,000 before
# that newest row (or from the first line) none is missing. The window may have shown a
# few lines more after its last state line; those count as shown too.
TAVRO_PROTECT_KEY="$work/viewer.key" "$store_cli" --home "$work/viewer-home" chat "$flood_id" \
    >"$work/stored.txt" 2>"$work/store-cli.err" || fail "tavro-store-cli could not read the store"
stored_rows=$(wc -l <"$work/stored.txt")
read -r missing kept <<<"$(awk -v last="${v_shown:-0}" '
    { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/ && $(i + 1) ~ /^x/) { seen[$i] = 1; if ($i + 0 > top) top = $i + 0; break } }
    END { if (top < last) top = last; from = top - 1999; if (from < 0) from = 0; m = 0
          for (n = from; n <= top; n++) if (!(n in seen)) m++; print m, top - from + 1 }' "$work/stored.txt")"

stop_all

printf 'Flood: 4,096-byte chat lines for %s s as fast as the peer can send; a peer alone\n' "$secs"
printf 'against a counting peer sends %s lines a second. Load average at the end: %s.\n\n' \
    "$cal_rate" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '| measure | host window (flooded by a viewer) | viewer window (flooded by a host) | target |\n'
printf '|---|---|---|---|\n'
printf '| resident memory at the flood'"'"'s start | %s | %s | |\n' "$(mb "$h_rss0")" "$(mb "$v_rss0")"
printf '| resident memory, highest during the flood | %s (+%s)%s | %s (+%s)%s | within 64 MB of the start |\n' \
    "$(mb "$h_peak")" "$(mb $(( h_peak - h_rss0 )))" "$h_capped" "$(mb "$v_peak")" \
    "$(mb $(( v_peak - v_rss0 )))" "$v_capped"
printf '| longest frame during the flood | %s ms | %s ms | none over 100 ms |\n' "$h_frame" "$v_frame"
printf '| longest time without a new frame | %s ms | %s ms | |\n' "$h_gap" "$v_gap"
printf '| frames drawn during the flood | %s | %s | |\n' "$h_frames" "$v_frames"
printf '| longest frame of the first line, 2 s before the flood | %s ms | %s ms | |\n' \
    "${h_first:-0}" "${v_first:-0}"
printf '| lines the flooder got out | %s (%s a second) | %s (%s a second) | |\n' \
    "${h_sent:-0}" "$(( ${h_sent:-0} / (h_secs > 0 ? h_secs : 1) ))" "${v_sent:-0}" "$(( ${v_sent:-0} / (v_secs > 0 ? v_secs : 1) ))"
printf '| lines shown by the window | %s | %s | |\n' "$(( ${h_shown:-0} + 1 ))" "$(( ${v_shown:-0} + 1 ))"
printf '| "Pull back" clicked until the session shows ended | %s ms | - | within 1,000 ms |\n' "$pull_ms"
printf '| SIGTERM until the process is gone | %s ms (flood over) | %s ms (during the flood) | within 3,000 ms |\n' \
    "$h_term" "$v_term"
printf '| shown lines missing from the store after the exit | - | %s of the newest %s (%s rows stored) | none |\n' \
    "$missing" "$kept" "$stored_rows"
printf '\nWithin target: memory %s / %s, frames %s / %s, Pull back %s, SIGTERM %s / %s, store %s\n' \
    "$(verdict $(( h_peak - h_rss0 )) 65536)" "$(verdict $(( v_peak - v_rss0 )) 65536)" \
    "$(verdict "$h_frame" 100)" "$(verdict "$v_frame" 100)" "$(verdict "$pull_ms" 1000)" \
    "$(verdict "$h_term" 3000)" "$(verdict "$v_term" 3000)" "$(verdict "$missing" 0)"
