/*
 * Pins down the performance log: the exact text of a line, how the file is opened, which values
 * switch the baseline on, and whether lines stay whole under concurrent writers. The file tests
 * write real files in the temp directory, with the process id in their names so that parallel runs
 * don't collide.
 */
#include "net/perf_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tavro;
using namespace std::chrono;

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::filesystem::path temp_path(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("tavro-perf-") + std::to_string(::getpid()) + "-" + name);
}

}  // namespace

TEST(PerfLog, LineFormat) {
    const system_clock::time_point day{hours(24 * 20000)};
    // 42,900 microseconds print as .042: the fraction is cut to milliseconds, not rounded.
    EXPECT_EQ(perf_log_line(day + hours(13) + minutes(5) + seconds(9) + microseconds(42'900),
                            "PERF host x"),
              "13:05:09.042 PERF host x\n");
    EXPECT_EQ(perf_log_line(day + milliseconds(7), "t"), "00:00:00.007 t\n");
    // One millisecond before midnight belongs to the previous day, so the clock wraps to
    // 23:59:59.999; a time before the epoch, as in the next check, prints as zeros.
    EXPECT_EQ(perf_log_line(day - milliseconds(1), ""), "23:59:59.999 \n");
    EXPECT_EQ(perf_log_line(system_clock::time_point{} - seconds(5), "old"), "00:00:00.000 old\n");
}

TEST(PerfLog, OpenAppendsAndNeverTruncates) {
    EXPECT_EQ(perf_log_open(nullptr), -1);
    EXPECT_EQ(perf_log_open(""), -1);
    EXPECT_EQ(perf_log_open("/nonexistent-dir-tavro/x/perf.log"), -1);

    const auto p = temp_path("append");
    { std::ofstream(p) << "kept\n"; }
    const int fd = perf_log_open(p.c_str());
    ASSERT_GE(fd, 0);
    perf_log_write(fd, "one\n");
    perf_log_write(fd, "two\n");
    ::close(fd);
    EXPECT_EQ(read_file(p), "kept\none\ntwo\n");
    std::filesystem::remove(p);
}

TEST(PerfLog, BaselineSwitch) {
    EXPECT_TRUE(perf_baseline_value("1"));
    EXPECT_TRUE(perf_baseline_value(" \t1 \n"));
    EXPECT_TRUE(
        perf_baseline_value("\xC2\xA0"
                            "1"));  // no-break space is white space
    // The last literal is split because a hex escape would otherwise take the 1 as another hex
    // digit.
    for (const char* off : {"01", "true", "yes", "", "0", "1 1",
                            "\xFF"
                            "1"})
        EXPECT_FALSE(perf_baseline_value(off)) << off;
    EXPECT_FALSE(perf_baseline_value(nullptr));
}

// The process-wide log is initialised once, so this is the only test here that touches it
// (CTest runs every case in a process of its own).
TEST(PerfLog, ProcessLogWritesWholeLinesFromManyThreads) {
    const auto p = temp_path("global");
    std::filesystem::remove(p);
    // Must be set before the first perf_log call, since the process log reads its setup once.
    ASSERT_EQ(::setenv("TAVRO_PERF_LOG", p.c_str(), 1), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                perf_log("PERF host thread=" + std::to_string(t) + " i=" + std::to_string(i) + " " +
                         std::string(100, 'x'));
        });
    for (auto& t : threads) t.join();
    const std::string body = read_file(p);
    std::istringstream lines(body);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        ++n;
        ASSERT_EQ(line.size(), 13 + line.substr(13).size());
        ASSERT_EQ(line[2], ':');
        ASSERT_EQ(line[8], '.');
        // The time stamp fills columns 0 to 11, so the text starts with its space at column 12.
        ASSERT_EQ(line.substr(12, 16), " PERF host threa");
        // The run of x at the end shows up a line cut short or mixed with another thread's.
        ASSERT_EQ(line.substr(line.size() - 100), std::string(100, 'x'));
    }
    EXPECT_EQ(n, 800);
    std::filesystem::remove(p);
    ::unsetenv("TAVRO_PERF_LOG");
}
