#!/usr/bin/env bash
# CPU use of an idle tavro on every renderer: online at a loopback tavro-relay (TLS, a test
# CA made here), no session, its window (the Home page with its tips) on a private Xvfb.
# For each renderer in turn it measures user + system time over SECONDS from /proc and
# prints it as a share of one core, per process and per thread, with the resident memory
# (VmRSS) at the end. Targets: at most 1 % of a core on soft and 2 % on opgl and vulk
# (software drivers here), and at most 60 MB resident on soft.
# Usage: bench/idle_cpu.sh [BUILD_DIR] [SECONDS] [RENDERER...]   (default: soft opgl vulk)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
secs=${2:-30}
shift $(( $# >= 2 ? 2 : $# ))
renderers=("$@")
[[ ${#renderers[@]} -gt 0 ]] || renderers=(soft opgl vulk)
for r in "${renderers[@]}"; do
    case $r in soft | opgl | vulk) ;; *) echo "idle_cpu: unknown renderer $r" >&2; exit 2 ;; esac
done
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

ticks() { awk '{print $14 + $15}' "$1"; }
hz=$(getconf CLK_TCK)
summary=()
for renderer in "${renderers[@]}"; do
    mkdir -p "home-$renderer"
    SSL_CERT_FILE="$work/ca.pem" TAVRO_HOME="$work/home-$renderer" TAVRO_RELAY="$url" \
        TAVRO_NO_MSGBOX=1 TAVRO_PROTECT_KEY="$work/protect-$renderer.key" TAVRO_TEST_STDIO=1 \
        "$build/src/tavro" "--renderer=$renderer" < /dev/null > "tavro-$renderer.out" \
        2> "tavro-$renderer.err" &
    tpid=$!
    pids+=($tpid)
    for _ in $(seq 200); do grep -q '"relay":"Online"' "tavro-$renderer.out" && break; sleep 0.05; done
    grep -q '"relay":"Online"' "tavro-$renderer.out" ||
        { echo "tavro ($renderer) did not come online" >&2; tail -n 20 "tavro-$renderer.err" >&2; exit 1; }
    sleep 2  # past the start-up work

    declare -A before=()
    for t in /proc/$tpid/task/*; do before[$t]=$(ticks "$t/stat"); done
    t0=$(ticks "/proc/$tpid/stat")
    sleep "$secs"
    t1=$(ticks "/proc/$tpid/stat")
    mb=$(awk '$1 == "VmRSS:" { printf "%.0f", $2 / 1024 }' "/proc/$tpid/status")
    share=$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.2f", 100 * d / hz / s }')
    printf 'idle tavro (%s renderer, online, no session): %s %% of one core over %d s, %s MB resident\n' \
        "$renderer" "$share" "$secs" "$mb"
    # The share of each thread that used any time.
    for t in /proc/$tpid/task/*; do
        d=$(( $(ticks "$t/stat") - ${before[$t]:-0} ))
        [ "$d" -gt 0 ] && awk -v n="$(cat "$t/comm")" -v d="$d" -v hz="$hz" -v s="$secs" \
            'BEGIN { printf "  %-16s %.2f %%\n", n, 100 * d / hz / s }'
    done
    summary+=("| $renderer | $share % | $mb MB |")
    kill "$tpid" 2>/dev/null || true
    wait "$tpid" 2>/dev/null || true
done
printf '\n| renderer | idle CPU, share of one core | resident memory |\n|---|---|---|\n'
printf '%s\n' "${summary[@]}"
exit 0
