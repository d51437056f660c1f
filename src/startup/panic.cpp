/*
 * Replaces the terminate handler; _Exit then ends the process without running destructors or
 * atexit handlers.
 */
#include "startup/panic.h"

#include <cstdlib>
#include <exception>

#include "core/fatal.h"

namespace tavro {

void install_panic_hook() {
    std::set_terminate([] {
        report_fatal(panic_message(exception_text(std::current_exception())));
        std::_Exit(101);
    });
}

}  // namespace tavro
