# What the session benchmarks (stream_cpu.sh, gui_session.sh) read off a running session:
# the CPU of a process and of each of its threads from /proc (snapshots before and after a
# measurement, the difference per thread name) and the frames per second of the host's
# performance log. Sourced, not run.

proc_cpu_hz=$(getconf CLK_TCK)

# snapshot PID: "total <ns>" for the whole process (stat: utime + stime, exited threads
# included), then "<comm>\t<ns>" per live thread (schedstat).
snapshot() {
    local pid=$1 t comm ns
    awk -v hz="$proc_cpu_hz" '{ printf "total\t%.0f\n", ($14 + $15) * 1e9 / hz }' \
        <(sed 's/^.*) //; s/^/x x /' "/proc/$pid/stat")
    for t in /proc/"$pid"/task/*; do
        comm=$(cat "$t/comm" 2>/dev/null) || continue
        ns=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
        printf '%s\t%s\n' "$comm" "$ns"
    done
}

# cpu_deltas BEFORE AFTER SECS: "total\t<ns>", then "<name>\t<ns>" for each thread name that
# used more than 0.05 % of a core (and tavro-net always), then "exited threads\t<ns>" for
# the time of threads that came and went, largest first.
cpu_deltas() {
    awk -F'\t' -v secs="$3" '
        FNR == NR { b[$1] += $2; next }
        { a[$1] += $2 }
        END {
            total = a["total"] - b["total"]; live = 0
            for (k in a) if (k != "total") { d[k] = a[k] - b[k]; live += d[k] }
            if (total < live) total = live
            d["exited threads"] = total - live
            printf "total\t%.0f\n", total
            for (k in d) if (d[k] > 0.0005 * secs * 1e9 || k == "tavro-net")
                printf "%s\t%.0f\n", k, d[k]
        }' "$1" "$2" | sort -t$'\t' -k2,2nr
}

# stat_lines LOG: how many statistics lines the host's performance log holds (one per ~2 s).
stat_lines() { grep -c 'PERF host backend=.* fps=' "$1" 2>/dev/null || true; }
# mean_fps LOG FIRST LAST: the mean of the host's frames per second in its statistics
# lines FIRST..LAST (1-based).
mean_fps() {
    grep 'PERF host backend=.* fps=' "$1" | sed -n "$2,$3p" |
        sed 's/.* fps=\([0-9.]*\).*/\1/' | awk '{ s += $1; n++ } END { printf "%.1f", n ? s / n : 0 }'
}
