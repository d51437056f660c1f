#pragma once
// The process-wide panic hook: an uncaught exception (or std::terminate) anywhere is
// reported as "panic: panicked at ..." through report_fatal and ends the process with
// exit code 101.
#include "core/fatal.h"  // panic_message

namespace tavro {

void install_panic_hook();

}  // namespace tavro
