#pragma once
// Fatal-error report: one line "[unix {}] {}" appended to "Tavro.log" beside the
// executable, then a modal message box captioned "Tavro".
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace tavro {

// Appends the log line and shows the message box (when a presenter is set and boxes
// are not suppressed). Never fails; returns when the box is closed.
void report_fatal(std::string_view message);

// The log line and the copy on standard error of report_fatal, without the message box:
// for a failure the program survives. Never fails.
void log_fatal(std::string_view message);

// report_fatal, then ends the process with exit code 1. For stops such as "os rng".
[[noreturn]] void fatal_stop(std::string_view message);

// The GUI layer installs the message box (SDL) here; until then none is shown.
using MessageBoxFn = std::function<void(const std::string& caption, const std::string& text)>;
void set_fatal_message_box(MessageBoxFn fn);

// Test switch: no message box at all (it would block under a headless X server).
// TAVRO_NO_MSGBOX=1 in the environment has the same effect.
void suppress_fatal_message_box(bool on);

// The log file's path: "Tavro.log" in the running executable's directory, or empty.
std::string fatal_log_path();

// Test switch: the log goes to `path` instead (empty: beside the executable again), so
// tests of one executable that run side by side do not share and remove one log.
void set_fatal_log_path(std::string path);

// The line written for `message` at Unix time `unix_seconds`.
std::string fatal_log_line(long long unix_seconds, std::string_view message);

// The report text for a panic with `what` (empty when it carried no text).
std::string panic_message(const std::string& what);

// What an exception says: its what() text, "unknown exception" for a non-standard one,
// empty for none.
std::string exception_text(const std::exception_ptr& e);

}  // namespace tavro
