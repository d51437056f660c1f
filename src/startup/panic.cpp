#include "startup/panic.h"

#include <cstdlib>
#include <exception>

#include "core/fatal.h"
#include "core/thread_guard.h"

namespace tavro {

std::string panic_message(const std::string& what) {
    return thread_panic_message({}, what);
}

void install_panic_hook() {
    std::set_terminate([] {
        std::string what;
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                what = ex.what();
            } catch (...) {
                what = "unknown exception";
            }
        }
        report_fatal(panic_message(what));
        std::_Exit(101);
    });
}

}  // namespace tavro
