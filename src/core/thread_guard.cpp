#include "core/thread_guard.h"

#include <cstdio>

#include "core/fatal.h"

namespace tavro {

std::string thread_panic_message(std::string_view thread, std::string_view what) {
    // C++ carries no throw location; the text is what the failure said.
    std::string m = "panic: panicked at an uncaught exception";
    if (!thread.empty()) m.append(" on thread ").append(thread);
    if (!what.empty()) m.append(":\n").append(what);
    return m;
}

void report_thread_panic(std::string_view thread, std::exception_ptr e) noexcept {
    try {
        log_fatal(thread_panic_message(thread, exception_text(e)));
    } catch (...) {
        // Not even the text could be made (out of memory): a fixed line still says it.
        std::fputs("Tavro: panic: panicked at an uncaught exception on a background thread\n",
                   stderr);
    }
}

}  // namespace tavro
