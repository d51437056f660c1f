# Shell helpers for the scripts that run a whole session on this machine (the demo, the
# stream benchmark): waiting for a line in a process's output, taking a field out of a
# JSON line, and the test TLS material of a loopback relay. Sourced, not run.

# wait_for FILE PATTERN [SECONDS]: prints the first matching line, fails on timeout.
wait_for() {
    local file=$1 pattern=$2 limit=$(( ${3:-15} * 20 )) line
    for (( i = 0; i < limit; i++ )); do
        if line=$(grep -m1 -e "$pattern" "$file" 2>/dev/null); then
            printf '%s\n' "$line"
            return 0
        fi
        sleep 0.05
    done
    echo "$(basename "$0"): timed out waiting for $pattern in $(basename "$file")" >&2
    return 1
}

# field JSON NAME: the value of the first member NAME (quotes dropped).
field() { sed -n "s/.*\"$2\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<<"$1"; }

# make_test_tls DIR: a fresh test CA (DIR/ca.pem) and a certificate for localhost and
# 127.0.0.1 signed by it (DIR/relay.pem, DIR/relay.key), made with openssl.
make_test_tls() {
    local dir=$1
    cat > "$dir/cert.ext" <<'EXT'
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
        -subj "/CN=Tavro test CA" -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
        -keyout "$dir/relay.key" -out "$dir/relay.csr" 2>/dev/null
    openssl x509 -req -in "$dir/relay.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -CAcreateserial -days 1 -extfile "$dir/cert.ext" -out "$dir/relay.pem" 2>/dev/null
}
