#pragma once
// The last line of a background thread: an exception that escapes its body is written down
// as the panic text and ends only that thread, so its owner sees the thread's ordinary end
// (a capture failure, a closed channel) instead of the whole program ending with it.
#include <exception>
#include <string>
#include <string_view>

namespace tavro {

// The panic text of a failure on thread `thread` with `what` (empty when it said nothing).
std::string thread_panic_message(std::string_view thread, std::string_view what);

// Writes the panic text of `e` to standard error and "Tavro.log", without the message box:
// the program goes on. Never throws.
void report_thread_panic(std::string_view thread, std::exception_ptr e) noexcept;

// Runs `body`; an exception escaping it is reported and goes no further. False when it threw.
template <class Body>
bool run_guarded(std::string_view thread, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        report_thread_panic(thread, std::current_exception());
        return false;
    }
}

}  // namespace tavro
