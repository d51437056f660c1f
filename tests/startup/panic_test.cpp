#include "startup/panic.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/fatal.h"

using namespace tavro;

TEST(PanicHook, UncaughtExceptionIsReportedAndExits101) {
    // The child's report line goes to a log of this test's own.
    const std::string log =
        testing::TempDir() + "tavro-panic-" + std::to_string(::getpid()) + ".log";
    set_fatal_log_path(log);
    EXPECT_EQ(panic_message("boom"), "panic: panicked at an uncaught exception:\nboom");
    EXPECT_EQ(panic_message(""), "panic: panicked at an uncaught exception");
    EXPECT_EXIT(
        {
            suppress_fatal_message_box(true);
            install_panic_hook();
            // An exception escaping a thread, as a panic on a background thread would.
            std::thread([] { throw std::runtime_error("boom"); }).join();
        },
        ::testing::ExitedWithCode(101), "Tavro: panic: panicked at an uncaught exception:\nboom");
    set_fatal_log_path({});
    std::remove(log.c_str());
}
