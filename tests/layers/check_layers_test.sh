#!/usr/bin/env bash
# The layer check on small trees of one include each: it must fail, naming the file and the
# include, on every crossing the rule forbids, and pass on the ones it allows.
set -euo pipefail
check=${1:?usage: check_layers_test.sh CHECK_SCRIPT}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# file | include | whether the check passes
cases='
src/app/pump.cpp|ui/shell/toasts.h|fail
src/app/app.h|startup/launch_parse.h|fail
src/ui/shell/frame.cpp|startup/renderer_choice.h|fail
src/ui/pages/about.cpp|store/location.h|fail
src/ui/host/host.cpp|net/net_cmd.h|fail
src/net/session.cpp|app/app.h|fail
src/store/db.cpp|net/ws.h|fail
src/platform/image.cpp|store/kv.h|fail
src/platform/keymap.cpp|proto/src/remote_input.h|fail
proto/src/seal.cpp|platform/image.h|fail
src/common/text.cpp|store/records.h|fail
src/core/fatal.cpp|app/app.h|fail
src/core/fatal.cpp|tests/ui/xvfb.h|fail
src/extra/thing.cpp|common/text.h|fail
src/app/logic.cpp|app/texts.h|pass
src/app/logic.cpp|store/store.h|pass
src/ui/shell/frame.cpp|app/app.h|pass
src/ui/remote/remote_keys.h|proto/src/remote_input.h|pass
src/ui/host/host.cpp|platform/renderer.h|pass
src/startup/run.cpp|ui/host/host.h|pass
src/main.cpp|startup/run.h|pass
src/core/fatal.cpp|common/result.h|pass
src/net/dispatch.cpp|proto/src/seal.h|pass
src/ui/toolkit/ui.cpp|painter.h|pass
'
failures=0
n=0
while IFS='|' read -r file inc want; do
    [[ -n $file ]] || continue
    n=$((n + 1))
    tree=$tmp/$n
    mkdir -p "$tree/$(dirname "$file")"
    printf '// case %s\n#include <vector>\n  #include "%s"\n' "$n" "$inc" >"$tree/$file"
    set +e
    out=$(bash "$check" "$tree" 2>&1)
    rc=$?
    set -e
    got=pass
    ((rc == 0)) || got=fail
    if [[ $got != "$want" ]]; then
        echo "FAIL: $file including \"$inc\": expected $want, got $got: $out"
        failures=$((failures + 1))
    elif [[ $want == fail && $out != *"$file:3: includes \"$inc\""* ]]; then
        echo "FAIL: $file including \"$inc\": the report does not name them: $out"
        failures=$((failures + 1))
    fi
done <<<"$cases"
((failures == 0)) || exit 1
echo "all $n cases as expected"
