/*
 * Writes timestamped lines to an optional log file and answers whether baseline streaming is on.
 * The first perf_log call opens the file named by the environment, and a mutex in the shared state
 * keeps each line whole across threads. If the file can't be opened, logging stays off for the
 * life of the process.
 */
#include "net/perf_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/text.h"

namespace tavro {

namespace {

struct PerfLogState {
    std::mutex mu;
    // Negative means logging is off.
    int fd = -1;
};

PerfLogState& perf_state() {
    // Initialised once, by whichever thread gets here first. The file is never closed:
    // other threads may still log while the process exits.
    static PerfLogState state{{}, perf_log_open(std::getenv("TAVRO_PERF_LOG"))};
    return state;
}

}  // namespace

int perf_log_open(const char* path) {
    if (!path || !*path) return -1;
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void perf_log_write(int fd, std::string_view line) {
    while (!line.empty()) {
        // A write may take only part of the line; the loop goes on with the rest.
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string perf_log_line(std::chrono::system_clock::time_point t, std::string_view text) {
    using namespace std::chrono;
    const auto since = t.time_since_epoch();
    long long s = 0, ms = 0;
    // A time before the epoch is logged as 00:00:00.000, which avoids negative fields.
    if (since.count() >= 0) {
        const auto secs = duration_cast<seconds>(since);
        // Drops whole days: 90061.5 s after the epoch leaves 3661 s and 500 ms, printed as
        // 01:01:01.500.
        s = secs.count() % 86400;
        ms = duration_cast<milliseconds>(since - secs).count();
    }
    char head[48];
    std::snprintf(head, sizeof head, "%02lld:%02lld:%02lld.%03lld ", s / 3600, s / 60 % 60, s % 60,
                  ms);
    std::string line;
    // 13 is the length of "hh:mm:ss.mmm " with its space; the newline comes on top.
    line.reserve(13 + text.size());
    line += head;
    line += text;
    line += '\n';
    return line;
}

void perf_log(std::string_view text) {
    PerfLogState& st = perf_state();
    std::lock_guard lk(st.mu);
    if (st.fd < 0) return;
    // The time is read under the lock so lines appear in time order.
    perf_log_write(st.fd, perf_log_line(std::chrono::system_clock::now(), text));
}

bool perf_baseline_value(const char* value) {
    if (!value) return false;
    const std::string_view v(value);
    // Text that isn't valid UTF-8 counts as off and never reaches the trimming.
    if (!is_valid_utf8(v)) return false;
    return trim_unicode_space(v) == "1";
}

bool perf_baseline() {
    static const bool on = perf_baseline_value(std::getenv("TAVRO_PERF_BASELINE"));
    return on;
}

}  // namespace tavro
