#include "core/fatal.h"
#include "core/thread_guard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace tavro;

TEST(Fatal, LineFormat) {
    EXPECT_EQ(fatal_log_line(1700000000, "os rng"), "[unix 1700000000] os rng\n");
    EXPECT_EQ(fatal_log_line(-5, "a\nb"), "[unix 0] a\nb\n");
}

TEST(Fatal, AppendsBesideExecutableAndShowsBox) {
    const std::string path = fatal_log_path();
    ASSERT_FALSE(path.empty());
    std::remove(path.c_str());
    std::string caption, text;
    set_fatal_message_box([&](const std::string& c, const std::string& t) {
        caption = c;
        text = t;
    });
    suppress_fatal_message_box(false);
    report_fatal("first");
    report_fatal("second");
    set_fatal_message_box(nullptr);
    EXPECT_EQ(caption, "Tavro");
    EXPECT_EQ(text, "second");
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string body = ss.str();
    EXPECT_NE(body.find("] first\n["), std::string::npos);
    EXPECT_EQ(body.rfind("] second\n"), body.size() - 9);
    std::remove(path.c_str());
}

TEST(Fatal, BackgroundBodyPanicIsReportedAndEndsOnlyTheBody) {
    const std::string path = fatal_log_path();
    std::remove(path.c_str());
    suppress_fatal_message_box(true);
    bool after = false;
    run_guarded("worker", [&] {
        throw std::runtime_error("boom");
        after = true;
    });
    run_guarded("worker", [] { throw 42; });
    bool ran = false;
    EXPECT_TRUE(run_guarded("worker", [&] { ran = true; }));
    EXPECT_FALSE(after);
    EXPECT_TRUE(ran);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string body = ss.str();
    EXPECT_NE(body.find("] panic: panicked at an uncaught exception on thread worker:\nboom\n"), std::string::npos);
    EXPECT_NE(body.find("] panic: panicked at an uncaught exception on thread worker:\nunknown exception\n"),
              std::string::npos);
    std::remove(path.c_str());
}
