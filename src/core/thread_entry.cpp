/*
 * Runs a thread's body under a name and turns an exception that escapes it into a fatal report,
 * because one leaving a std::thread's function would call std::terminate.
 */
#include "core/thread_entry.h"

#include <pthread.h>

#include <cstring>
#include <stdexcept>

#include "core/fatal.h"

namespace tavro {

std::string panic_message(const std::string& what) {
    // C++ carries no throw location; the text is what the failure said.
    std::string m = "panic: panicked at an uncaught exception";
    if (!what.empty()) m += ":\n" + what;
    return m;
}

std::string exception_text(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

void run_thread_guarded(const char* name, const std::function<void()>& body) {
    if (name) {
        // Linux refuses names longer than 15 characters, so a longer one is cut; the zeroed last
        // byte stays as terminator.
        char n[16] = {};
        std::strncpy(n, name, sizeof n - 1);
        pthread_setname_np(pthread_self(), n);
    }
    try {
        body();
    } catch (...) {
        report_fatal(panic_message(exception_text(std::current_exception())));
    }
}

}  // namespace tavro
