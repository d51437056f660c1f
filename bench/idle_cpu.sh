#!/usr/bin/env bash
# CPU use of an idle tavro: online at a loopback tavro-relay (TLS, a test CA made here), no
# session, its window on a private Xvfb. Measures user + system time over 30 s from
# /proc and prints it as a share of one core; the target is below 1 %.
# Usage: bench/idle_cpu.sh [BUILD_DIR] [SECONDS] [RENDERER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
secs=${2:-30}
renderer=${3:-soft}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-idle-XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
    -out ca.pem -days 1 -subj /CN=tavro-idle-ca 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key \
    -out srv.csr -subj /CN=localhost 2>/dev/null
printf "subjectAltName=DNS:localhost,IP:127.0.0.1\n" > ext
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1 \
    -extfile ext 2>/dev/null

"$build/tools/relay/tavro-relay" --cert srv.pem --key srv.key > relay.out 2> relay.err &
pids+=($!)
for _ in $(seq 100); do [ -s relay.out ] && break; sleep 0.05; done
url=$(head -1 relay.out)

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
pids+=($!)
read -r -t 10 dnum <&3
export DISPLAY=":$dnum" SDL_VIDEODRIVER=x11

mkdir -p home
SSL_CERT_FILE="$work/ca.pem" TAVRO_HOME="$work/home" TAVRO_RELAY="$url" TAVRO_NO_MSGBOX=1 \
    TAVRO_PROTECT_KEY="$work/protect.key" TAVRO_TEST_STDIO=1 \
    "$build/src/tavro" "--renderer=$renderer" < /dev/null > tavro.out 2> tavro.err &
tpid=$!
pids+=($tpid)
for _ in $(seq 200); do grep -q '"relay":"Online"' tavro.out && break; sleep 0.05; done
grep -q '"relay":"Online"' tavro.out || { echo "tavro did not come online" >&2; exit 1; }
sleep 2  # past the start-up work

ticks() { awk '{print $14 + $15}' "$1"; }
hz=$(getconf CLK_TCK)
declare -A before
for t in /proc/$tpid/task/*; do before[$t]=$(ticks "$t/stat"); done
t0=$(ticks "/proc/$tpid/stat")
sleep "$secs"
t1=$(ticks "/proc/$tpid/stat")
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$secs" -v r="$renderer" \
    'BEGIN { printf "idle tavro (%s renderer, online, no session): %.2f %% of one core over %d s\n", r, 100 * d / hz / s, s }'
# The share of each thread that used any time.
for t in /proc/$tpid/task/*; do
    d=$(( $(ticks "$t/stat") - ${before[$t]:-0} ))
    [ "$d" -gt 0 ] && awk -v n="$(cat "$t/comm")" -v d="$d" -v hz="$hz" -v s="$secs" \
        'BEGIN { printf "  %-16s %.2f %%\n", n, 100 * d / hz / s }'
done
exit 0
