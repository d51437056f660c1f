// The renderer fallback chain, end to end: a copy of the executable in a private
// directory (so "Tavro.log" beside it is this test's own), renderers forced to fail,
// and every relaunched process reaped here as their subreaper.
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "../ui/xvfb.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Chain {
    std::vector<int> exit_codes;  // in order of exit
    std::string log;
    bool shot = false;
    std::string stats;  // the soft renderer's timing file
};

Chain run_chain(const std::string& fail, std::vector<std::string> args) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("chain_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path exe = dir / "tavro";
    fs::copy_file(TAVRO_EXE, exe);
    ::setenv("TAVRO_FAIL_RENDERER", fail.c_str(), 1);
    ::setenv("TAVRO_NO_MSGBOX", "1", 1);
    ::setenv("TAVRO_SOFT_STATS", (dir / "stats.txt").c_str(), 1);
    // The program's own data, key and relay stay out of the user's home and off the net.
    ::setenv("TAVRO_HOME", (dir / "home").c_str(), 1);
    ::setenv("TAVRO_PROTECT_KEY", (dir / "protect.key").c_str(), 1);
    ::setenv("TAVRO_RELAY", "wss://127.0.0.1:9/ws", 1);
    const std::string shot = (dir / "shot.png").string();
    args.insert(args.begin(), "--shot=" + shot);
    std::vector<std::string> all = {exe.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Chain c;
    // A reaper child adopts every process of the chain, so the test's own children
    // (the X server) stay out of the count.
    int fds[2];
    if (::pipe(fds) != 0) return c;
    const pid_t reaper = ::fork();
    if (reaper == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        pid_t pid = 0;
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) ::_exit(2);
        const auto until = std::chrono::steady_clock::now() + 40s;
        std::string codes;
        while (std::chrono::steady_clock::now() < until) {
            int st = 0;
            const pid_t done = ::waitpid(-1, &st, WNOHANG);
            if (done > 0) {
                codes += static_cast<char>(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
                continue;
            }
            if (done < 0) break;  // nothing left in the chain
            std::this_thread::sleep_for(10ms);
        }
        ssize_t w = ::write(fds[1], codes.data(), codes.size());
        (void)w;
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[16];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) c.exit_codes.push_back(static_cast<unsigned char>(buf[i]));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(reaper, &st, 0);
    std::ifstream in(dir / "Tavro.log");
    std::stringstream ss;
    ss << in.rdbuf();
    c.log = ss.str();
    c.shot = fs::exists(shot);
    std::ifstream st_in(dir / "stats.txt");
    std::stringstream st_ss;
    st_ss << st_in.rdbuf();
    c.stats = st_ss.str();
    ::unsetenv("TAVRO_FAIL_RENDERER");
    fs::remove_all(dir);
    return c;
}

}  // namespace

TEST(Fallback, VulkanThenOpenGlFailAndSoftShows) {
    tavro::test::Xvfb x;
    ASSERT_TRUE(x.ok());
    const Chain c = run_chain("vulk,opgl", {"--fps"});
    EXPECT_EQ(c.exit_codes, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(c.log,
              "Tavro hata (vulk): forced failure (TAVRO_FAIL_RENDERER); opgl ile yeniden "
              "baslatildi\n"
              "Tavro hata (opgl): forced failure (TAVRO_FAIL_RENDERER); soft ile yeniden "
              "baslatildi\n");
    EXPECT_TRUE(c.shot);  // the final window drew and read back its frame
    // The soft renderer kept its timing file, one line per frame.
    EXPECT_TRUE(std::regex_search(
        c.stats,
        std::regex("^[0-9]+\\.[0-9]{3} ui_ms=[0-9]+\\.[0-9]{2} raster_ms=[0-9]+\\.[0-9]{2} "
                   "total_ms=[0-9]+\\.[0-9]{2}\n")))
        << c.stats;
}

TEST(Fallback, EndOfChainIsFatal) {
    tavro::test::Xvfb x;
    ASSERT_TRUE(x.ok());
    const Chain c = run_chain("warp,opgl,soft", {"--renderer=warp", "--renderer-auto"});
    EXPECT_EQ(c.exit_codes, (std::vector<int>{0, 0, 1}));
    EXPECT_NE(c.log.find("Tavro hata (warp): forced failure (TAVRO_FAIL_RENDERER); opgl ile"),
              std::string::npos);
    EXPECT_NE(c.log.find("] Tavro hata (soft): forced failure (TAVRO_FAIL_RENDERER)\n"),
              std::string::npos);
    EXPECT_EQ(c.log.rfind("[unix ", 0), std::string::npos);  // the fatal line comes last
    EXPECT_FALSE(c.shot);
}

TEST(Fallback, NoAutoModeMeansNoRelaunch) {
    tavro::test::Xvfb x;
    ASSERT_TRUE(x.ok());
    const Chain c = run_chain("opgl", {"--renderer=opgl"});
    EXPECT_EQ(c.exit_codes, (std::vector<int>{1}));
    EXPECT_EQ(c.log.find("ile yeniden"), std::string::npos);
    EXPECT_NE(c.log.find("] Tavro hata (opgl): forced failure"), std::string::npos);
}

TEST(Fallback, HostileSizeStillOpensAWindow) {
    tavro::test::Xvfb x;
    ASSERT_TRUE(x.ok());
    for (const char* size : {"--size=nanxinf", "--size=-5x0", "--size=1e30x1e30"}) {
        const Chain c = run_chain("", {"--renderer=soft", size});
        EXPECT_EQ(c.exit_codes, (std::vector<int>{0})) << size;
        EXPECT_TRUE(c.shot) << size;
    }
}
