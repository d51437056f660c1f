// The whole scripted session of tavro-session-run (two tavro windows on private X servers,
// a relay over TLS, every action a click or a key press) passes. A failing run keeps its
// pictures and logs in the test's output directory, printed below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/child_process.h"
#include "tests/net/temp_home.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

TEST(SessionRun, TwoWindowsHoldAWholeSession) {
    TempHome logs;
    const fs::path out = fs::path(TAVRO_TEST_OUT) / "session-run";
    fs::remove_all(out);
    ChildProcess run(TAVRO_SESSION_RUN_EXE, {out.string()}, logs.path() / "err");
    ASSERT_TRUE(run.ok());
    std::string steps = run.read_all(std::chrono::seconds(260));
    const int rc = run.wait_exit(std::chrono::seconds(10));
    std::ifstream f(logs.path() / "err");
    const std::string err(std::istreambuf_iterator<char>(f), {});
    ASSERT_EQ(rc, 0) << steps << err << "pictures and logs kept in " << out;
    fs::remove_all(out);  // a passing run leaves nothing behind
}

}  // namespace
}  // namespace tavro::testing
