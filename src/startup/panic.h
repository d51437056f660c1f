#pragma once
// The process-wide panic hook: an uncaught exception (or std::terminate) anywhere is
// reported as "panic: panicked at ..." through report_fatal and ends the process with
// exit code 101.
#include <string>

namespace tavro {

void install_panic_hook();

// The report text for a failure with `what` (empty when it carried no text).
std::string panic_message(const std::string& what);

}  // namespace tavro
