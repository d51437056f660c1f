// The self-update end to end: a copy of the real tavro under Xvfb, pointed at a loopback
// HTTPS server (test CA) with TAVRO_WEB_HOST and driven through its test line protocol,
// finds a newer release, downloads and verifies it, installs it over itself and starts it;
// each failure on the way shows its toast and leaves the installed program in place and
// running, and a new version that cannot start puts the old one back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/texts.h"
#include "common/child_process.h"
#include "tests/common/slurp.h"
#include "tests/net/temp_home.h"
#include "tests/ui/xvfb.h"
#include "tests/update/https_server.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::slurp;

// The file a path names, by inode: a swapped-in file is another one, a restored backup
// the same as before.
std::pair<ino_t, off_t> file_id(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {0, -1};
    return {st.st_ino, st.st_size};
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string toast_text(std::size_t entry, std::string_view detail = {}) {
    std::string t(texts_for(Lang::Tr)[entry]);
    if (!detail.empty()) t += " " + std::string(detail);
    return t;
}

class InstallE2e : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        server = HttpsServer::start();
        ASSERT_TRUE(server);
        exe = prog.path() / "tavro";
        fs::copy_file(TAVRO_EXE, exe);
        original = file_id(exe);
        marker = prog.path().parent_path() / (prog.path().filename().string() + ".started");
    }
    void TearDown() override { fs::remove(marker); }

    std::unique_ptr<ChildProcess> tavro(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "--renderer=soft");
        ChildProcess::Env env{{"TAVRO_HOME", home.path().string()},
                              {"TAVRO_RELAY", "wss://127.0.0.1:9/ws"},
                              {"TAVRO_TEST_STDIO", "1"},
                              {"TAVRO_NO_MSGBOX", "1"},
                              {"TAVRO_PROTECT_KEY", (keys.path() / "protect.key").string()},
                              {"TAVRO_WEB_HOST", server->host()},
                              {"TMPDIR", tmp.path().string()}};
        return std::make_unique<ChildProcess>(
            exe.string(), args, logs.path() / ("tavro" + std::to_string(++runs) + ".err"), env);
    }

    // Publishes `program` as release `version`; `sha256` empty: its own digest.
    void publish(const std::string& version, const std::string& program, std::string sha256 = {}) {
        if (sha256.empty()) sha256 = sha256_hex(program);
        server->put("/download/release.json",
                    R"({"available":true,"version":")" + version + R"(","size":"1 kB","sha256":")" +
                        sha256 + R"(","file":"/download/tavro-)" + version + R"("})");
        server->put("/download/tavro-" + version, program);
    }

    // A new version that says how it was started: its argument count, its session, its
    // process id and its TAVRO_HOME.
    std::string new_version() const {
        return "#!/bin/sh\necho \"$# $(cut -d' ' -f6 /proc/$$/stat) $$ ${TAVRO_HOME-unset}\" > '" +
               marker.string() + ".part' && mv '" + marker.string() + ".part' '" + marker.string() +
               "'\n";
    }

    std::string wait_marker() const {
        for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
        return slurp(marker);
    }

    // Nothing of the install is left beside the program or in the temporary directory.
    void expect_no_leftovers() const {
        EXPECT_EQ(names_in(prog.path()), std::vector<std::string>{"tavro"});
        expect_no_download();
    }
    void expect_no_download() const {
        for (const auto& n : names_in(tmp.path()))
            EXPECT_FALSE(n.starts_with("tavro-update-")) << n;
    }
    // A download under way: its private directory holds its first bytes.
    bool partial_download_seen() const {
        for (int i = 0; i < 1000; ++i) {
            for (const auto& n : names_in(tmp.path()))
                if (n.starts_with("tavro-update-") && !fs::is_empty(tmp.path() / n)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    test::Xvfb x;
    std::unique_ptr<HttpsServer> server;
    TempHome prog, home, keys, logs, tmp;
    fs::path exe, marker;
    std::pair<ino_t, off_t> original;
    int runs = 0;
};

TEST_F(InstallE2e, FindsDownloadsInstallsAndStartsANewerRelease) {
    const std::string program = new_version();
    publish("0.6.0", program);
    // The copy of an install that was killed midway goes at the next start.
    std::ofstream(prog.path() / "tavro.new-Xy12Ab") << "half of a release";
    auto p = tavro();
    ASSERT_TRUE(p->ok());
    // The check at start offers it, without a toast.
    const std::string offered = p->wait_for(R"("offer":"0.6.0")", 30s);
    ASSERT_FALSE(offered.empty());
    EXPECT_NE(offered.find(R"("toasts":[])"), std::string::npos) << offered;
    p->send("install");
    EXPECT_EQ(p->wait_exit(30s), 0);

    // Started with no arguments, in a session of its own.
    const std::string started = wait_marker();
    std::istringstream in(started);
    int argc = -1;
    long sid = 0, pid = -1;
    in >> argc >> sid >> pid;
    EXPECT_EQ(argc, 0) << started;
    EXPECT_EQ(sid, pid) << started;
    std::string started_home;
    in >> started_home;
    EXPECT_EQ(started_home, home.path().string());
    EXPECT_EQ(slurp(exe), program);
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    expect_no_leftovers();
}

TEST_F(InstallE2e, EveryFailureShowsItsToastAndKeepsTheProgram) {
    auto p = tavro();
    ASSERT_TRUE(p->ok());
    // No release document yet: the check at start fails without a word.
    ASSERT_FALSE(p->wait_for(R"("checking":false)", 30s).empty());

    p->send("check");
    ASSERT_FALSE(p->wait_for(toast_text(tx::kUpdateCheckFailed)).empty());

    publish("0.5.0", new_version());
    p->send("check");
    ASSERT_FALSE(p->wait_for(toast_text(tx::kAlreadyLatest)).empty());

    // A download that does not match its digest.
    publish("0.6.0", new_version(), sha256_hex("something else"));
    p->send("check");
    ASSERT_FALSE(p->wait_for(R"("offer":"0.6.0")").empty());
    p->send("install");
    ASSERT_FALSE(
        p->wait_for(toast_text(tx::kAutoUpdateFailed, "SHA-256 uyuşmuyor, indirme bozuk")).empty());
    EXPECT_EQ(file_id(exe), original);
    expect_no_leftovers();

    // A verified download whose backup name is taken by a directory: the swap fails.
    publish("0.6.0", new_version());
    fs::create_directories(prog.path() / "tavro.exe.bak" / "keep");
    p->send("check");
    ASSERT_FALSE(p->wait_for(R"("offer":"0.6.0")").empty());
    p->send("install");
    ASSERT_FALSE(
        p->wait_for(toast_text(tx::kUpdateInstallFailed, "yedek oluşturulamadı: ")).empty());
    EXPECT_EQ(file_id(exe), original);
    expect_no_download();  // a new attempt downloads anew
    fs::remove_all(prog.path() / "tavro.exe.bak");
    EXPECT_EQ(names_in(prog.path()), std::vector<std::string>{"tavro"});

    // Still running: the next attempt goes through.
    p->send("check");
    ASSERT_FALSE(p->wait_for(R"("offer":"0.6.0")").empty());
    p->send("install");
    EXPECT_EQ(p->wait_exit(30s), 0);
    EXPECT_FALSE(wait_marker().empty());
    EXPECT_EQ(slurp(exe), new_version());
}

TEST_F(InstallE2e, ANewVersionThatCannotStartPutsTheOldOneBack) {
    publish("0.6.0", "not a program\n");
    auto p = tavro();
    ASSERT_FALSE(p->wait_for(R"("offer":"0.6.0")", 30s).empty());
    p->send("install");
    EXPECT_EQ(p->wait_exit(30s), 1);
    const std::string log = slurp(prog.path() / "Tavro.log");
    EXPECT_NE(log.find("Güncelleme kurulamadı: yeni sürüm başlatılamadı: "), std::string::npos)
        << log;
    EXPECT_EQ(file_id(exe), original);
    fs::remove(prog.path() / "Tavro.log");
    expect_no_leftovers();

    // The program on disk is the old one and runs.
    server->put("/download/release.json", R"({"available":false,"version":"0.6.0","file":"/x"})");
    auto again = tavro();
    ASSERT_FALSE(again->wait_for(R"("checking":false)", 30s).empty());
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0);
}

// A size run works on a throw-away copy of the data: the new version starts on the user's
// own, and the copy is gone.
TEST_F(InstallE2e, AnUpdateFromASizeRunStartsOnTheUsersOwnData) {
    publish("0.6.0", new_version());
    auto p = tavro({"--size=1100x700"});
    ASSERT_FALSE(p->wait_for(R"("offer":"0.6.0")", 30s).empty());
    bool copy_made = false;
    for (const auto& n : names_in(tmp.path())) copy_made |= n.starts_with("tavro-iso-");
    EXPECT_TRUE(copy_made);
    p->send("install");
    EXPECT_EQ(p->wait_exit(30s), 0);
    std::istringstream in(wait_marker());
    int argc = -1;
    long sid = 0, pid = -1;
    std::string started_home;
    in >> argc >> sid >> pid >> started_home;
    EXPECT_EQ(started_home, home.path().string());
    for (const auto& n : names_in(tmp.path())) EXPECT_FALSE(n.starts_with("tavro-iso-")) << n;
    expect_no_leftovers();
}

// A server that trickles a byte every half second never stalls: the check still ends, with
// its toast, and a download that trickles goes with the program when it quits. The bounds
// are ceilings far above what the limits give, never targets.
TEST_F(InstallE2e, TrickledCheckEndsAndAQuitRemovesAPartialDownload) {
    auto p = tavro();
    ASSERT_FALSE(p->wait_for(R"("checking":false)", 30s).empty());
    publish("0.6.0", new_version());
    server->put("/download/release.json.trickle", "0.5");
    p->send("check");
    // About 150 bytes at this pace would take over a minute.
    ASSERT_FALSE(p->wait_for(toast_text(tx::kUpdateCheckFailed), 20s).empty());

    fs::remove(server->root() / "download" / "release.json.trickle");
    server->put("/download/tavro-0.6.0.trickle", "0.5");
    p->send("check");
    ASSERT_FALSE(p->wait_for(R"("offer":"0.6.0")").empty());
    p->send("install");
    ASSERT_FALSE(p->wait_for(R"("downloading":true)").empty());
    ASSERT_TRUE(partial_download_seen());
    p->signal(SIGTERM);
    EXPECT_EQ(p->wait_exit(), 0);
    expect_no_leftovers();
}

}  // namespace
}  // namespace tavro::testing
