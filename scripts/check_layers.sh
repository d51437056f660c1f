#!/usr/bin/env bash
# The layer rule of the sources: a file includes only from its own layer or below. From the
# ground up: common and core; proto and platform (neither uses the other); store; net; app
# (the application core); ui (which reaches the store and the network only through app);
# startup and main.cpp. Tools, tests, benchmarks and fuzz targets may use any layer, so only
# src/ and proto/ are read. Prints each offending file, line and include, and exits 1.
# Usage: check_layers.sh [ROOT] (default: this repository).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

files=()
for top in src proto; do
    [[ -d $top ]] || continue
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$top" -type f -print0 | sort -z)
done
((${#files[@]})) || { echo "check_layers: no sources under $root" >&2; exit 2; }

# Quoted includes only: the tree includes its own headers that way, and <net/...> is a system
# header. An include without a folder is the file's own folder.
hits=$(grep -HnIE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]*"' "${files[@]}" || true)
[[ -n $hits ]] || exit 0
awk '
function rank(l) {
    if (l == "common" || l == "core") return 0
    if (l == "proto" || l == "platform") return 1
    if (l == "store") return 2
    if (l == "net") return 3
    if (l == "app") return 4
    if (l == "ui") return 5
    if (l == "startup") return 6
    return -1
}
function layer_of(path,   p) {
    if (path ~ /^proto\//) return "proto"
    if (path == "src/main.cpp") return "startup"
    split(path, p, "/")
    return p[2]
}
{
    # file:line:text; the path and line come first, the include is quoted in the text.
    i1 = index($0, ":"); file = substr($0, 1, i1 - 1); rest = substr($0, i1 + 1)
    i2 = index(rest, ":"); line = substr(rest, 1, i2 - 1); text = substr(rest, i2 + 1)
    q = index(text, "\""); inc = substr(text, q + 1); inc = substr(inc, 1, index(inc, "\"") - 1)
    split(inc, parts, "/"); to = parts[1]
    from = layer_of(file)
    why = ""
    if (rank(from) < 0)
        why = "its folder is in no layer"
    else if (to == "tests" || to == "tools" || to == "bench" || to == "fuzz")
        why = "the program never uses " to "/"
    else if (rank(to) < 0 || to == from)
        next
    else if (from == "ui" && (to == "store" || to == "net"))
        why = "ui reaches " to " only through app"
    else if (rank(to) > rank(from))
        why = from " is below " to
    else if (rank(to) == rank(from) && rank(from) == 1)
        why = "proto and platform do not use each other"
    if (why != "") {
        printf "%s:%s: includes \"%s\": %s\n", file, line, inc, why
        bad = 1
    }
}
END { exit bad }
' <<<"$hits" || { echo "check_layers: the includes above break the layer rule" >&2; exit 1; }
