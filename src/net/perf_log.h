#pragma once
// The optional performance log (TAVRO_PERF_LOG) and the baseline streaming switch
// (TAVRO_PERF_BASELINE). Both are read once per process; perf_log may be called from any
// thread and whole lines never interleave.
#include <chrono>
#include <string>
#include <string_view>

namespace tavro {

// Appends "hh:mm:ss.mmm text\n" (UTC time of day) when the log file is open; else nothing.
void perf_log(std::string_view text);

// True when TAVRO_PERF_BASELINE, trimmed of white space, is exactly "1".
bool perf_baseline();

// The pieces behind the two, for tests.
std::string perf_log_line(std::chrono::system_clock::time_point t, std::string_view text);
bool perf_baseline_value(const char* value);

// Opens `path` for appending (created when missing, never truncated); -1 when the path is
// null or empty or the file cannot be opened.
int perf_log_open(const char* path);
// Writes all of `line` to `fd`, retrying on interruption; errors are ignored.
void perf_log_write(int fd, std::string_view line);

}  // namespace tavro
