#pragma once
// The entry of a background thread: its name, and a failure that escapes its body
// reported as a panic of that thread alone (the rest of the program runs on).
#include <exception>
#include <functional>
#include <string>

namespace tavro {

// The report text for a failure with `what` (empty when it carried no text).
std::string panic_message(const std::string& what);

// The text of an exception: its what(), or a fixed text for anything else.
std::string exception_text(const std::exception_ptr& e);

// Names the calling thread (at most 15 characters are kept), runs `body`, and reports an
// exception that escapes it with report_fatal as "panic: ..." instead of ending the process.
void run_thread_guarded(const char* name, const std::function<void()>& body);

}  // namespace tavro
