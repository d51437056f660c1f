#!/usr/bin/env bash
# The demo: a loopback tavro-relay over TLS (a fresh test CA made with openssl), a host and
# a viewer tavro-netcli. The viewer connects with the host's one-time password, frames
# stream, both sides chat, the viewer sends input, then hangs up; what crossed is printed
# and the viewer's picture of the host's screen is left as a PNG. The host streams a
# private Xvfb screen with a test picture when Xvfb is there, else a synthetic screen.
# Usage: demo.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/loopback.sh"
build=${1:?usage: demo.sh BUILD_DIR}
out_dir=${TAVRO_DEMO_OUT:-$build/demo}
mkdir -p "$out_dir"
png="$out_dir/remote-screen.png"
rm -f "$png"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-demo-XXXXXX")
pids=()

cleanup() {
    exec 3>&- 4>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

count() { grep -c -e "$2" "$1" 2>/dev/null || true; }

echo "== test TLS material (openssl)"
make_test_tls "$work"
export SSL_CERT_FILE="$work/ca.pem"

echo "== tavro-relay on loopback"
"$build/tools/relay/tavro-relay" --cert "$work/relay.pem" --key "$work/relay.key" \
    >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
url=$(wait_for "$work/relay.out" '^wss://')
echo "relay: $url"

screen_args=(--host-screen synthetic --screen 1280x720)
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 5 -screen 0 1280x720x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.err" &
    pids+=($!)
    if disp=$(wait_for "$work/display" '^[0-9]' 10); then
        export DISPLAY=":$disp"
        "$build/tools/demo-paint/tavro-demo-paint" 2>"$work/paint.err" &
        pids+=($!)
        sleep 0.5
        screen_args=(--host-screen x11)
        echo "host screen: private Xvfb $DISPLAY with a test picture"
    fi
fi
[[ ${screen_args[1]} == x11 ]] || echo "host screen: synthetic 1280x720"

echo "== host and viewer"
mkfifo "$work/host.in" "$work/viewer.in"
"$build/tools/netcli/tavro-netcli" --home "$work/host-home" --relay "$url" --ping-ms 500 \
    "${screen_args[@]}" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
pids+=($!)
host_pid=$!
exec 3>"$work/host.in"
"$build/tools/netcli/tavro-netcli" --home "$work/viewer-home" --relay "$url" --ping-ms 500 \
    --dump-frame "$png" <"$work/viewer.in" >"$work/viewer.out" 2>"$work/viewer.err" &
pids+=($!)
viewer_pid=$!
exec 4>"$work/viewer.in"
host_id=$(field "$(wait_for "$work/host.out" '"state":"Online"')" text)
viewer_id=$(field "$(wait_for "$work/viewer.out" '"state":"Online"')" text)
echo "host online as $host_id, viewer online as $viewer_id"

password=$(printf '%03d-%03d' $(( RANDOM % 1000 )) $(( RANDOM % 1000 )))
echo "host one-time password: $password"
echo '{"SetPassword":{"text":"'"$password"'"}}' >&3
echo '{"Connect":{"id":"'"$host_id"'","password":"'"$password"'","name":"Demo viewer","want_control":true}}' >&4
started=$(wait_for "$work/viewer.out" 'SessionStarted')
sid=$(field "$started" sid)
wait_for "$work/host.out" 'PasswordSession' >/dev/null
echo "session $sid open: $(field "$started" width)x$(field "$started" height), control granted: $(field "$started" control)"

for (( i = 0; i < 200 && $(count "$work/viewer.out" FrameReady) < 20; i++ )); do sleep 0.05; done

echo '{"Chat":{"sid":'"$sid"',"text":"Merhaba from the viewer"}}' >&4
echo "host got chat: $(field "$(wait_for "$work/host.out" ChatReceived)" text)"
echo '{"Chat":{"sid":'"$sid"',"text":"Hello from the host"}}' >&3
echo "viewer got chat: $(field "$(wait_for "$work/viewer.out" ChatReceived)" text)"

input=(
    '{"MouseMove":{"x":32768,"y":49152}}'
    '{"MouseButton":{"button":0,"pressed":1}}'
    '{"MouseButton":{"button":0,"pressed":0}}'
    '{"Key":{"extended":0,"pressed":1,"scan":30}}'
    '{"Key":{"extended":0,"pressed":0,"scan":30}}'
    '{"Wheel":{"dx":0,"dy":-120}}'
)
for item in "${input[@]}"; do
    echo '{"RemoteInput":{"sid":'"$sid"',"item":'"$item"'}}' >&4
done
echo "viewer sent ${#input[@]} input items (move, click, key a, wheel)"
sleep 1.5  # let the click and the key reach the picture

echo '{"Disconnect":{"sid":'"$sid"'}}' >&4
echo "viewer: session ended ($(field "$(wait_for "$work/viewer.out" SessionEnded)" code))"
echo "host:   session ended ($(field "$(wait_for "$work/host.out" SessionEnded)" code))"
exec 3>&- 4>&-
wait "$viewer_pid" "$host_pid" || true

vstats=$(wait_for "$work/viewer.err" '^stats ')
hstats=$(wait_for "$work/host.err" '^stats ')
injected=$(count "$work/host.err" '^injected ')
echo "== what crossed"
echo "frames received by the viewer: $(field "$vstats" frames) ($(field "$vstats" tiles) tiles)"
echo "host -> relay: $(field "$hstats" sent_messages) messages, $(field "$hstats" sent_bytes) bytes"
echo "viewer -> relay: $(field "$vstats" sent_messages) messages, $(field "$vstats" sent_bytes) bytes"
echo "relay -> viewer: $(field "$vstats" recv_messages) messages, $(field "$vstats" recv_bytes) bytes"
echo "keep-alive round trips: viewer $(field "$vstats" round_trips) (avg $(field "$vstats" round_trip_avg_us) us), host $(field "$hstats" round_trips) (avg $(field "$hstats" round_trip_avg_us) us)"
if [[ ${screen_args[1]} == synthetic ]]; then echo "input items applied by the host: $injected"; fi
if [[ -s $png ]]; then
    echo "viewer's picture of the host screen: $png"
else
    echo "demo: no picture was written" >&2
    exit 1
fi
