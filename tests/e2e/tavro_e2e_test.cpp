// Real tavro processes under Xvfb against tavro-relay over TLS, driven through their test
// line protocol (TAVRO_TEST_STDIO) and met by tavro-netcli peers: online with a kept ID,
// both ends of a session, the window's class, the orderly end on SIGTERM, the missing
// display, the isolated homes of size runs and the relaunch that keeps the user's home.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "common/child_process.h"
#include "platform/image.h"
#include "store/commands.h"
#include "store/kv.h"
#include "store/records.h"
#include "store/settings_save.h"
#include "store/store.h"
#include "tests/common/slurp.h"
#include "tests/e2e/x_windows.h"
#include "tests/net/peers.h"
#include "tests/net/temp_home.h"
#include "tests/ui/xvfb.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::slurp;

class E2e : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(relay);
        key = keys.path() / "protect.key";
        ::setenv("TAVRO_PROTECT_KEY", key.c_str(), 1);  // this process's own store reads
    }
    void TearDown() override { ::unsetenv("TAVRO_PROTECT_KEY"); }

    ChildProcess::Env env(const fs::path& home) const {
        return {{"TAVRO_HOME", home.string()},
                {"TAVRO_RELAY", relay->url()},
                {"TAVRO_TEST_STDIO", "1"},
                {"TAVRO_NO_MSGBOX", "1"},
                {"TAVRO_PROTECT_KEY", key.string()}};
    }
    std::unique_ptr<ChildProcess> tavro(const fs::path& home, std::vector<std::string> args = {},
                                        ChildProcess::Env extra = {},
                                        const std::string& exe = TAVRO_EXE) {
        auto e = env(home);
        for (auto& [k, v] : extra) e[k] = v;
        args.insert(args.begin(), "--renderer=soft");
        return std::make_unique<ChildProcess>(
            exe, args, logs.path() / ("tavro" + std::to_string(++n_) + ".err"), e);
    }
    std::unique_ptr<ChildProcess> netcli(const fs::path& home,
                                         std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--home", home.string(), "--relay", relay->url()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(
            TAVRO_NETCLI_BIN, args, logs.path() / ("netcli" + std::to_string(++n_) + ".err"));
    }
    // The 9 digits of an online status line, or empty.
    static std::string online_id(ChildProcess& p) {
        return json_value(p.wait_for(R"("relay":"Online")"), "own_id");
    }

    test::Xvfb x;
    std::unique_ptr<TestRelay> relay = make_test_relay();
    TempHome keys, logs, home;
    fs::path key;

  private:
    int n_ = 0;
};

TEST_F(E2e, ComesOnlineKeepsItsIdAndEndsOnSigterm) {
    auto first = tavro(home.path());
    ASSERT_TRUE(first->ok());
    const std::string id = online_id(*first);
    ASSERT_EQ(id.size(), 9u);
    std::string cls;
    for (int i = 0; i < 100 && cls.empty(); ++i) {
        cls = tavro_window_class();
        if (cls.empty()) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(cls, "Tavro/Tavro");
    first->signal(SIGTERM);  // no session: but even so, no question is asked
    EXPECT_EQ(first->wait_exit(), 0);

    auto second = tavro(home.path());
    EXPECT_EQ(online_id(*second), id);  // the same identity, read back from the store
    second->signal(SIGTERM);
    EXPECT_EQ(second->wait_exit(), 0);
}

TEST_F(E2e, AnswersAPasswordSessionWithRealCapture) {
    auto host = tavro(home.path());
    const std::string id = online_id(*host);
    ASSERT_EQ(id.size(), 9u);
    host->send("password 271-828");
    ASSERT_FALSE(host->wait_for(R"("done":1)").empty());
    TempHome vhome;
    auto viewer = netcli(vhome.path());
    ASSERT_FALSE(viewer->wait_for(R"("state":"Online")").empty());
    std::string started;
    for (int attempt = 0; attempt < 3 && started.empty(); ++attempt) {
        viewer->send(R"({"Connect":{"id":")" + id +
                     R"(","password":"271828","name":"Viewer","want_control":true}})");
        started = viewer->wait_for("SessionStarted", 10s);
    }
    ASSERT_FALSE(started.empty());
    // The whole Xvfb screen, grabbed by the X11 capture.
    EXPECT_EQ(json_value(started, "width"), "1280");
    EXPECT_EQ(json_value(started, "height"), "1024");
    const std::string sid = json_value(started, "sid");
    ASSERT_FALSE(viewer->wait_for("FrameReady").empty());
    ASSERT_FALSE(host->wait_for(R"("host":{"sid":)" + sid + R"(,"peer":"Viewer")").empty());

    viewer->send(R"({"Chat":{"sid":)" + sid + R"(,"text":"merhaba"}})");
    EXPECT_FALSE(host->wait_for(R"("last":"merhaba")").empty());
    host->send("chat selam");
    EXPECT_EQ(json_value(viewer->wait_for("ChatReceived"), "text"), "selam");
    viewer->send(R"({"Disconnect":{"sid":)" + sid + "}}");
    EXPECT_FALSE(host->wait_for(R"("host":null)").empty());
    host->signal(SIGTERM);
    EXPECT_EQ(host->wait_exit(), 0);
}

TEST_F(E2e, ViewsANetcliHostAndReleasesEveryFrame) {
    TempHome hhome;
    auto host = netcli(hhome.path());
    const std::string hid = json_value(host->wait_for(R"("state":"Online")"), "text");
    ASSERT_EQ(hid.size(), 9u);
    host->send(R"({"SetPassword":{"text":"314-159"}})");
    host->send(R"({"Presence":{"ids":[]}})");  // answered once the password is in
    ASSERT_FALSE(host->wait_for("Presence").empty());

    auto viewer = tavro(home.path());
    ASSERT_EQ(online_id(*viewer).size(), 9u);
    viewer->send("connect " + hid + " 314159");
    ASSERT_FALSE(viewer->wait_for(R"("texture":[640,360])").empty());
    // The synthetic screen changes with every grab and the host sends at most two frames
    // ahead of the acknowledgements: many frames mean each one was released.
    std::string line;
    for (int i = 0; i < 200; ++i) {
        line = viewer->wait_for(R"("frames":)", 5s);
        if (line.empty() || std::stoul(json_value(line, "frames")) >= 40) break;
    }
    ASSERT_FALSE(line.empty());
    EXPECT_GE(std::stoul(json_value(line, "frames")), 40u);
    EXPECT_NE(line.find(R"("peer":")" + hid.substr(0, 3) + " "), std::string::npos) << line;
    viewer->signal(SIGTERM);
    EXPECT_EQ(viewer->wait_exit(), 0);
    EXPECT_FALSE(host->wait_for("SessionEnded").empty());  // hung up on the way out
}

TEST_F(E2e, NoDisplayIsAFatalStartFailure) {
    TempHome dir;
    const fs::path exe = dir.path() / "tavro";
    fs::copy_file(TAVRO_EXE, exe);
    auto e = env(home.path());
    e["DISPLAY"] = "";
    e["SDL_VIDEODRIVER"] = "";
    const fs::path err = dir.path() / "err";
    {
        ChildProcess p(exe.string(), {"--renderer=soft"}, err, e);
        EXPECT_EQ(p.wait_exit(20s), 1);  // no relaunch, no invisible window
    }
    // One line, the message alone: the box is captioned "Tavro" and standard error's copy
    // is prefixed with it once.
    const std::string log = slurp(dir.path() / "Tavro.log");
    EXPECT_TRUE(std::regex_match(
        log, std::regex(
                 R"(\[unix [0-9]+\] no X display to open the window on \(DISPLAY is not set\)\n)")))
        << log;
    const std::string said = slurp(err);
    EXPECT_NE(said.find("Tavro: no X display to open the window on (DISPLAY is not set)\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Tavro: Tavro"), std::string::npos) << said;
}

TEST_F(E2e, SizeAndShotRunsWithoutATemporaryDirectoryUseTheRealHome) {
    // TMPDIR names a directory that is not there: no isolated home can be made, so the
    // runs work on the user's own data directory and remove nothing of it.
    TempHome dir;
    const std::string gone = (dir.path() / "gone").string();
    auto size_run = tavro(home.path(), {"--size=1000x700"}, {{"TMPDIR", gone}});
    ASSERT_FALSE(size_run->wait_for(R"("relay":)").empty());
    size_run->signal(SIGTERM);
    EXPECT_EQ(size_run->wait_exit(), 0);
    EXPECT_TRUE(fs::exists(home.path() / "tavro.db"));

    const fs::path png = dir.path() / "s.png";
    auto shot =
        tavro(home.path(), {"--size=1000x700", "--shot=" + png.string()}, {{"TMPDIR", gone}});
    EXPECT_EQ(shot->wait_exit(), 0);
    auto img = read_png(png.string());
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 1000);
    EXPECT_TRUE(fs::exists(home.path() / "tavro.db"));
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(E2e, SoftwareWindowReopensFullScreenFromItsRecord) {
    {
        auto s = store_open(home.path());
        WinSaved w;
        w.normal_geometry = WinGeo{Point2{40, 30}, 1.0f, Point2{1000, 700}};
        w.fullscreen = true;
        kv_storage_set_string(KvStorage{s}, kWindowKey, *win_saved_to_text(w));
        store_flush(*s);
    }
    WmRequests wm;
    auto run = tavro(home.path());
    ASSERT_FALSE(run->wait_for(R"("relay":)").empty());
    // The window asks the window manager for full screen (Xvfb runs none to do it).
    EXPECT_TRUE(wm.tavro_asked_fullscreen(5000));
    run->signal(SIGTERM);
    EXPECT_EQ(run->wait_exit(), 0);
    // The record keeps its normal geometry for the way back out of full screen.
    auto s = store_open(home.path());
    auto text = kv_storage_get_string(KvStorage{s}, kWindowKey);
    ASSERT_TRUE(text);
    auto rec = win_saved_from_text(*text);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->fullscreen);
    ASSERT_TRUE(rec->normal_geometry);
    EXPECT_EQ(rec->normal_geometry->inner_size_points, (Point2{1000, 700}));
}

std::vector<fs::path> isolated_homes(const fs::path& tmp) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(tmp))
        if (e.path().filename().string().rfind("tavro-iso-", 0) == 0) out.push_back(e.path());
    return out;
}

TEST_F(E2e, SizeRunsAtOnceUseTheirOwnIsolatedHomes) {
    TempHome tmp;
    auto a = tavro(home.path(), {"--size=1000x700"}, {{"TMPDIR", tmp.path().string()}});
    auto b = tavro(home.path(), {"--size=1000x700"}, {{"TMPDIR", tmp.path().string()}});
    ASSERT_FALSE(a->wait_for(R"("relay":)").empty());
    ASSERT_FALSE(b->wait_for(R"("relay":)").empty());
    const auto homes = isolated_homes(tmp.path());
    ASSERT_EQ(homes.size(), 2u);
    EXPECT_NE(homes[0], homes[1]);
    a->signal(SIGTERM);
    b->signal(SIGTERM);
    EXPECT_EQ(a->wait_exit(), 0);
    EXPECT_EQ(b->wait_exit(), 0);
    for (const fs::path& left : isolated_homes(tmp.path())) {  // removed at exit
        std::string entries;
        for (const auto& e : fs::recursive_directory_iterator(left))
            entries += " " + e.path().lexically_relative(left).string();
        ADD_FAILURE() << left << " was left, holding" << entries;
    }
    EXPECT_FALSE(fs::exists(home.path() / "tavro.db"));  // the real home was left alone
}

TEST_F(E2e, ShotRunsDrawTheDefaultsWhateverTheUsersStoredSettings) {
    {
        auto s = store_open(home.path());
        SettingsSnapshot snap;
        snap.settings.dark = false;  // the user works by day, in English, with the rail open
        snap.settings.lang = Lang::En;
        snap.settings.nav_open = true;
        snap.send_recents = false;
        save_settings(snap, KvStorage{s});
        store_flush(*s);
    }
    TempHome dir, tmp;
    const fs::path png = dir.path() / "s.png";
    auto run = tavro(home.path(), {"--size=1000x700", "--shot=" + png.string()},
                     {{"TMPDIR", tmp.path().string()}});
    EXPECT_EQ(run->wait_exit(), 0);
    auto img = read_png(png.string());
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, 1000);
    // The collapsed night rail (68 points of #12222F), not the user's open day rail.
    auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * img->width + x) * 4;
        return std::array<int, 3>{img->pixels[i], img->pixels[i + 1], img->pixels[i + 2]};
    };
    EXPECT_EQ(at(4, 400), (std::array<int, 3>{0x12, 0x22, 0x2F}));
    EXPECT_EQ(at(90, 400), (std::array<int, 3>{0x0B, 0x16, 0x20}));
}

TEST_F(E2e, RelaunchAfterARendererFailureKeepsTheUsersHome) {
    {
        auto s = store_open(home.path());
        store_send(*s, store_cmd::ReplaceRecents{{{"Ofis PC", 918203441, 5}}});
        store_flush(*s);
    }
    TempHome dir, tmp;
    const fs::path exe = dir.path() / "tavro";
    fs::copy_file(TAVRO_EXE, exe);
    auto e = env(home.path());
    e["TAVRO_FAIL_RENDERER"] = "opgl";
    e["TMPDIR"] = tmp.path().string();
    // The OpenGL copy fails and starts the software one, which makes its own isolated home:
    // a copy of the user's home, not of the first copy's home that is gone by then.
    ChildProcess chain(exe.string(),
                       {"--renderer=opgl", "--renderer-auto", "--size=1000x700",
                        "--shot=" + (dir.path() / "s.png").string()},
                       dir.path() / "err", e);
    EXPECT_EQ(chain.wait_exit(), 0);  // relaunched
    // The software copy inherited the pipes: its lines come here.
    const std::string line = chain.wait_for(R"("recents":)", 20s);
    EXPECT_EQ(json_value(line, "recents"), "1") << line;
    for (int i = 0; i < 200 && !fs::exists(dir.path() / "s.png"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::exists(dir.path() / "s.png"));
    EXPECT_NE(slurp(dir.path() / "Tavro.log").find("soft ile yeniden baslatildi"),
              std::string::npos);
}

}  // namespace
}  // namespace tavro::testing
