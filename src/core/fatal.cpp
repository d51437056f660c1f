/*
 * Writes a fatal message to the log file and standard error, then passes it to the installed
 * message box unless boxes are suppressed. The log path and the box are shared between threads,
 * each behind its own mutex, and the switch is atomic.
 */
#include "core/fatal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "core/self_exe.h"
#include "core/thread_guard.h"

namespace tavro {

namespace {
std::mutex g_box_mu;
MessageBoxFn g_box;
std::atomic<bool> g_suppressed{false};
std::mutex g_log_mu;
std::string g_log_path;  // empty: beside the executable

// An unset, empty or "0" variable leaves boxes on; any other value suppresses them.
bool boxes_suppressed() {
    if (g_suppressed.load()) return true;
    const char* env = std::getenv("TAVRO_NO_MSGBOX");
    return env && *env && std::string_view(env) != "0";
}
}  // namespace

void set_fatal_log_path(std::string path) {
    std::lock_guard lk(g_log_mu);
    g_log_path = std::move(path);
}

// The set path wins; otherwise the executable's name is replaced, so /opt/app/run gives
// /opt/app/Tavro.log. An empty result makes log_fatal() skip the file.
std::string fatal_log_path() {
    {
        std::lock_guard lk(g_log_mu);
        if (!g_log_path.empty()) return g_log_path;
    }
    const std::string path = self_exe_path().path;
    if (path.empty()) return {};
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + "Tavro.log";
}

// Times before 1970 are written as 0.
std::string fatal_log_line(long long unix_seconds, std::string_view message) {
    std::string line = "[unix " + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + "] ";
    line.append(message);
    line += '\n';
    return line;
}

void report_fatal(std::string_view message) {
    log_fatal(message);
    if (boxes_suppressed()) return;
    MessageBoxFn box;
    {
        // Copied under the lock but called after it, so an open modal box does not block
        // set_fatal_message_box().
        std::lock_guard lk(g_box_mu);
        box = g_box;
    }
    if (box) box("Tavro", std::string(message));
}

void log_fatal(std::string_view message) {
    const std::string path = fatal_log_path();
    if (!path.empty()) {
        // O_APPEND puts each write at the file's current end, so earlier lines are not
        // overwritten.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
            const std::string line = fatal_log_line(secs, message);
            ssize_t w = ::write(fd, line.data(), line.size());
            (void)w;  // a failed write leaves no line
            ::close(fd);
        }
    }
    std::fprintf(stderr, "Tavro: %.*s\n", static_cast<int>(message.size()), message.data());
}

void fatal_stop(std::string_view message) {
    report_fatal(message);
    // Skips static destructors and atexit handlers, which could touch state that other running
    // threads still use.
    std::_Exit(1);
}

std::string panic_message(const std::string& what) {
    return thread_panic_message({}, what);
}

std::string exception_text(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        // An exception_ptr gives no access to its object, so it is thrown again to be caught by
        // type.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

void set_fatal_message_box(MessageBoxFn fn) {
    std::lock_guard lk(g_box_mu);
    g_box = std::move(fn);
}

void suppress_fatal_message_box(bool on) {
    g_suppressed.store(on);
}

}  // namespace tavro
