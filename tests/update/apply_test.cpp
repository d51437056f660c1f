// Installing over a small fake executable (a shell script) in a temporary directory: it
// is replaced, started in a session of its own with no arguments and no inherited
// descriptors, and no backup stays; every failure leaves the old one in place.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "app/update_apply.h"
#include "core/fatal.h"
#include "tools/relay/harness.h"

using namespace tavro;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, const std::string& text, fs::perms mode) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(p, mode);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Reaps the started script; it runs in its own session but is still our child here.
void reap_children() {
    for (int i = 0; i < 500; ++i) {
        const pid_t r = ::waitpid(-1, nullptr, WNOHANG);
        if (r < 0 && errno == ECHILD) return;
        if (r == 0) std::this_thread::sleep_for(10ms);
    }
}

class UpdateApply : public ::testing::Test {
  protected:
    void SetUp() override {
        auto t = relay::TempDir::make("tavro-apply-");
        ASSERT_TRUE(t);
        tmp_.emplace(std::move(*t));
        bin_ = tmp_->path() / "bin";
        fs::create_directory(bin_);
        exe_ = bin_ / "tavro";
        write_file(exe_, "#!/bin/sh\necho old > " + (tmp_->path() / "ran").string() + "\n",
                   fs::perms(0755));
        const fs::path dl = tmp_->path() / "tavro-update-AbCdEf";
        fs::create_directory(dl);
        download_ = dl / "Tavro-update-0.6.0";
        suppress_fatal_message_box(true);
        set_fatal_log_path((tmp_->path() / "Tavro.log").string());
    }
    void TearDown() override {
        reap_children();
        set_fatal_log_path({});
    }

    // The hooks of a test run: the fake executable, the exit path and the exit recorded.
    ApplyHooks hooks() {
        ApplyHooks h;
        h.exe = exe_;
        h.exit_path = [this] {
            exit_path_saw_ = read_file(exe_);
            ran_before_exit_ = fs::exists(tmp_->path() / "ran");
        };
        h.exit = [this](int code) { exit_code_ = code; };
        return h;
    }

    std::optional<relay::TempDir> tmp_;
    fs::path bin_, exe_, download_;
    std::optional<std::string> exit_path_saw_;
    bool ran_before_exit_ = false;
    std::optional<int> exit_code_;
};

}  // namespace

TEST_F(UpdateApply, ReplacesStartsAndLeavesNoBackup) {
    const fs::path ran = tmp_->path() / "ran";
    // The new version reports its arguments, whether it leads its own session, and whether
    // a descriptor the old process had open reached it.
    const int inherited = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    ASSERT_GE(inherited, 3);
    const std::string script =
        "#!/bin/sh\n"
        "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
        "fd=no; [ -e /proc/$$/fd/" +
        std::to_string(inherited) +
        " ] && fd=yes\n"
        "echo \"new $# $([ \"$sid\" = $$ ] && echo leader) $fd\" > " +
        ran.string() + ".tmp && mv " + ran.string() + ".tmp " + ran.string() + "\n";
    write_file(download_, script, fs::perms(0600));
    write_file(bin_ / "tavro.exe.bak", "left by an earlier install", fs::perms(0644));

    auto s = apply_update(download_, hooks());
    ::close(inherited);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(exit_code_, 0);
    // The swap came before the exit path; the start after it.
    EXPECT_EQ(exit_path_saw_, script);
    EXPECT_FALSE(ran_before_exit_);

    for (int i = 0; i < 1000 && !fs::exists(ran); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file(ran), "new 0 leader no\n");
    EXPECT_EQ(read_file(exe_), script);
    EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"tavro"});  // no backup, no copy
    EXPECT_FALSE(fs::exists(download_.parent_path()));
}

TEST_F(UpdateApply, FailedSwapKeepsTheOldExecutable) {
    const std::string old = read_file(exe_);
    struct Case {
        const char* name;
        bool have_download;
        bool fail_rename;
        const char* text;
    } cases[] = {
        {"download missing", false, false, "yeni sürüm kopyalanamadı: No such file or directory"},
        {"rename refused", true, true, "yeni sürüm yerine konamadı: Invalid cross-device link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(download_);
        if (c.have_download) write_file(download_, "#!/bin/sh\nexit 0\n", fs::perms(0600));
        auto h = hooks();
        if (c.fail_rename)
            h.rename = [](const char*, const char*) {
                errno = EXDEV;
                return -1;
            };
        auto s = apply_update(download_, h);
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().starts_with(c.text)) << s.error();
        EXPECT_EQ(read_file(exe_), old);
        EXPECT_EQ(names_in(bin_), std::vector<std::string>{"tavro"});
        EXPECT_FALSE(exit_path_saw_);  // the program keeps running
        EXPECT_FALSE(exit_code_);
        // A new attempt downloads anew: nothing of this one stays.
        EXPECT_FALSE(fs::exists(download_.parent_path()));
        fs::create_directory(download_.parent_path());
    }
}

TEST_F(UpdateApply, NewVersionThatCannotStartPutsTheOldOneBack) {
    const std::string old = read_file(exe_);
    write_file(download_,
               std::string("\x7f"
                           "ELF but not really",
                           19),
               fs::perms(0600));

    auto s = apply_update(download_, hooks());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(),
              "Güncelleme kurulamadı: yeni sürüm başlatılamadı: Exec format error (os error 8)");
    EXPECT_TRUE(exit_path_saw_);
    EXPECT_EQ(exit_code_, 1);
    EXPECT_EQ(read_file(exe_), old);
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"tavro"});
    EXPECT_NE(read_file(fatal_log_path()).find("] " + s.error() + "\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(download_.parent_path()));
}

// What an install killed midway leaves beside the executable goes at the next start, and
// only that: nothing of another name, kind or owner, nothing a running install holds, and
// no file a link points at.
TEST_F(UpdateApply, StaleCopiesOfKilledInstallsGo) {
    const fs::path elsewhere = tmp_->path() / "elsewhere";
    write_file(elsewhere, "not ours to remove", fs::perms(0644));
    const std::vector<std::string> stale = {"tavro.new-AbC123", "tavro.new-zzzzzz"};
    for (const auto& n : stale) write_file(bin_ / n, "half a release", fs::perms(0600));
    std::vector<std::string> kept = {"tavro.new-AbC12",   "tavro.new-AbC1234", "tavro.new-AbC12-",
                                     "tavro.new-",        "other.new-AbC123",  "tavro.exe.bak",
                                     "xtavro.new-AbC123", "tavro.new-Dir123",  "tavro.new-Lnk123",
                                     "tavro.new-Own123",  "tavro.new-Use123"};
    for (const auto& n : kept)
        if (n != "tavro.new-Dir123" && n != "tavro.new-Lnk123")
            write_file(bin_ / n, "keep", fs::perms(0600));
    fs::create_directory(bin_ / "tavro.new-Dir123");
    fs::create_symlink(elsewhere, bin_ / "tavro.new-Lnk123");
    // Another user's file: only root can make one here.
    if (::chown((bin_ / "tavro.new-Own123").c_str(), ::geteuid() + 1, ::getegid()) != 0) {
        fs::remove(bin_ / "tavro.new-Own123");
        std::erase(kept, "tavro.new-Own123");
    }
    // An install in progress holds a lock on its copy.
    const int held = ::open((bin_ / "tavro.new-Use123").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    remove_stale_update_copies(exe_);
    ::close(held);

    std::vector<std::string> want = kept;
    want.push_back("tavro");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(bin_), want);
    EXPECT_EQ(read_file(elsewhere), "not ours to remove");
}
