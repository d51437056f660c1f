/*
 * Checks how fatal errors are written to the log and shown, and how a guarded thread body turns an
 * exception into such a report. The log path, the message box hook and its suppression are shared
 * by the whole process, so the tests set them before reporting, and a scoped helper gives each
 * reporting test a fresh log.
 */
#include "core/fatal.h"
#include "core/thread_guard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace tavro;

namespace {
// A log of this test process's own: the tests of this executable run side by side.
struct OwnLog {
    std::string path = testing::TempDir() + "tavro-fatal-" + std::to_string(::getpid()) + ".log";
    OwnLog() {
        // Reports are appended, so a leftover file of the same name would mix old lines into the
        // ones being checked.
        std::remove(path.c_str());
        set_fatal_log_path(path);
    }
    ~OwnLog() {
        set_fatal_log_path({});
        std::remove(path.c_str());
    }
};
}  // namespace

TEST(Fatal, LineFormat) {
    EXPECT_EQ(fatal_log_line(1700000000, "os rng"), "[unix 1700000000] os rng\n");
    // A time before 1970 is written as 0, and a newline inside the message is kept.
    EXPECT_EQ(fatal_log_line(-5, "a\nb"), "[unix 0] a\nb\n");
}

TEST(Fatal, AppendsBesideExecutableAndShowsBox) {
    // Has to come before OwnLog replaces the default path.
    EXPECT_TRUE(fatal_log_path().ends_with("/core/Tavro.log")) << fatal_log_path();
    const OwnLog log;
    const std::string& path = log.path;
    ASSERT_EQ(fatal_log_path(), path);
    std::string caption, text;
    set_fatal_message_box([&](const std::string& c, const std::string& t) {
        caption = c;
        text = t;
    });
    suppress_fatal_message_box(false);
    report_fatal("first");
    report_fatal("second");
    // The hook holds references to caption and text, so it must be gone before they are.
    set_fatal_message_box(nullptr);
    EXPECT_EQ(caption, "Tavro");
    EXPECT_EQ(text, "second");
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string body = ss.str();
    EXPECT_NE(body.find("] first\n["), std::string::npos);
    // "] second\n" is 9 characters long, so this position means that the second report ends the
    // file.
    EXPECT_EQ(body.rfind("] second\n"), body.size() - 9);
}

TEST(Fatal, BackgroundBodyPanicIsReportedAndEndsOnlyTheBody) {
    const OwnLog log;
    const std::string& path = log.path;
    suppress_fatal_message_box(true);
    bool after = false;
    run_guarded("worker", [&] {
        throw std::runtime_error("boom");
        after = true;
    });
    // An int carries no what() text, so the log says "unknown exception" instead.
    run_guarded("worker", [] { throw 42; });
    bool ran = false;
    // True means the body ran to its end; the earlier throws did not keep it from running.
    EXPECT_TRUE(run_guarded("worker", [&] { ran = true; }));
    EXPECT_FALSE(after);
    EXPECT_TRUE(ran);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string body = ss.str();
    EXPECT_NE(body.find("] panic: panicked at an uncaught exception on thread worker:\nboom\n"),
              std::string::npos);
    EXPECT_NE(
        body.find(
            "] panic: panicked at an uncaught exception on thread worker:\nunknown exception\n"),
        std::string::npos);
}
