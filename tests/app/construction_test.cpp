// Building the App: the stored settings with their clamps and the command-line overrides,
// the mode, the first commands to the network thread, the recents as loaded, the update
// check at start, and a stored settings record that does not read.
#include <gtest/gtest.h>

#include <fstream>

#include "app/texts.h"
#include "store/commands.h"
#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

// Builds the App over a store prepared beforehand and looks at what construction has done: the
// fields it loaded, the commands it queued and the update checks it started. This helper puts a
// settings record into the store and has to run before make(), where the App reads it. Saving back
// is separate and needs frames that carry the clock over a save tick. The fixture keeps one store
// and one updater across make() calls, so tests that build several Apps reset the old one first
// and see the check count add up.
void store_settings(Store& s, const Saved& v) {
    auto text = saved_to_text(v);
    ASSERT_TRUE(text);
    kv_cache_set(s, kStateKey, *text);
    store_flush(s);
}

using ConstructionTest = AppTest;

TEST_F(ConstructionTest, StoredSettingsAreClampedAndTheClampedValuesSaved) {
    struct Row {
        float scale;
        std::string relay_host;
        std::uint64_t quality, log_level, sound;
        float want_scale;
        std::string want_host;
        std::uint64_t want_quality, want_log, want_sound;
    };
    const std::string def(kDefaultRelayHost);
    // Row 1 lies outside the limits: 0.5 rises to 0.9, quality 7 falls to 3, sound 10 to 4. Row 3
    // sits on the upper whole-number limits and stays. A blank or empty host gives the default,
    // but " relay.example " keeps its blanks: they matter only for deciding whether a host is
    // there.
    for (const Row& r : {Row{0.5f, "  \t", 7, 9, 10, 0.9f, def, 3, 3, 4},
                         Row{2.0f, " relay.example ", 1, 0, 2, 1.3f, " relay.example ", 1, 0, 2},
                         Row{1.1f, "", 3, 3, 4, 1.1f, def, 3, 3, 4}}) {
        Saved s;
        s.scale = r.scale;
        s.relay_host = r.relay_host;
        s.quality = r.quality;
        s.log_level = r.log_level;
        s.sound_choice = r.sound;
        store_settings(*open_store(), s);
        app::App& a = make();
        EXPECT_FLOAT_EQ(a.scale, r.want_scale);
        EXPECT_EQ(a.relay_host, r.want_host);
        EXPECT_EQ(a.quality, r.want_quality);
        EXPECT_EQ(a.log_level, r.want_log);
        EXPECT_EQ(a.sound_choice, r.want_sound);
        frame(1.0);  // the first save tick
        // No setting was touched after loading, yet the clamped values reach the store.
        auto saved = saved_from_text(*kv_text(*store, kStateKey));
        ASSERT_TRUE(saved);
        EXPECT_FLOAT_EQ(saved->scale, r.want_scale);
        EXPECT_EQ(saved->relay_host, r.want_host);
        EXPECT_EQ(saved->sound_choice, r.want_sound);
        // make() builds the new App before it assigns over the old one, so without the reset two
        // Apps would share the store for a moment.
        app.reset();
    }
}

TEST_F(ConstructionTest, OverridesAndTheMode) {
    Saved s;
    s.dark = true;
    s.lang = Lang::Tr;
    store_settings(*open_store(), s);

    LaunchOptions fps;
    fps.fps = true;
    app::App& a = make(fps);
    EXPECT_TRUE(a.show_fps);
    EXPECT_FALSE(a.preview);  // --fps alone keeps the real mode
    EXPECT_TRUE(a.net);
    EXPECT_EQ(updates->checks, 1);
    app.reset();

    // A fresh plug, since the first App already set started on the old one and the check below
    // would see it.
    net = std::make_shared<NetPlug>();
    LaunchOptions en;
    en.lang = Lang::En;
    en.theme_dark = false;
    en.page = Page::Chat;
    app::App& b = make(en);
    EXPECT_TRUE(b.preview);
    EXPECT_FALSE(b.net);
    EXPECT_FALSE(net->started);     // no network thread
    EXPECT_EQ(updates->checks, 1);  // and no update check
    EXPECT_EQ(b.lang, Lang::En);
    EXPECT_FALSE(b.dark);
    EXPECT_EQ(b.page, Page::Chat);
}

TEST_F(ConstructionTest, FirstCommandsAreThePasswordThenTheOpenSwitch) {
    Saved s;
    s.allow_open = false;
    store_settings(*open_store(), s);
    app::App& a = make();
    EXPECT_EQ(gui.fonts_installed, 1);
    ASSERT_TRUE(net->started);
    EXPECT_EQ(net->cfg->relay_url, "wss://127.0.0.1:9/ws");
    EXPECT_EQ(net->cfg->data_dir, home());
    EXPECT_EQ(net->cfg->backoff_initial, std::chrono::seconds(1));
    EXPECT_EQ(net->cfg->backoff_max, std::chrono::seconds(30));
    EXPECT_EQ(net->cfg->ping_interval, std::chrono::seconds(20));
    // No frame has run yet, so these commands come from construction itself, in the order they
    // were queued.
    auto cmds = sent();
    ASSERT_EQ(cmds.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<cmd::SetPassword>(cmds[0]));
    EXPECT_EQ(std::get<cmd::SetPassword>(cmds[0]).text, a.otp);
    ASSERT_EQ(a.otp.size(), 7u);
    EXPECT_EQ(a.otp[3], '-');
    ASSERT_TRUE(std::holds_alternative<cmd::AllowOpen>(cmds[1]));
    EXPECT_FALSE(std::get<cmd::AllowOpen>(cmds[1]).value);
    EXPECT_EQ(a.net->relay.state, RelayState::Connecting);
    // The two background textures.
    EXPECT_EQ(gui.textures->count(FakeTextures::Op::Create, "grad_dark"), 1u);
    EXPECT_EQ(gui.textures->count(FakeTextures::Op::Create, "grad_light"), 1u);
    const auto& px = gui.textures->live.at(a.bg_dark.key()).rgba;
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin(), px.begin() + 4),
              (std::vector<std::uint8_t>{255, 122, 89, 255}));
}

TEST_F(ConstructionTest, RecentsOutsideTheIdRangeAreDroppedAtStart) {
    // The numbers are id and last-seen time. Valid ids have nine digits, 100000000 to 999999999
    // with both ends included, so "a" and "d" fall just outside.
    store_send(*open_store(), store_cmd::ReplaceRecents{{{"a", 99999999, 5},
                                                         {"b", 100000000, 4},
                                                         {"c", 999999999, 3},
                                                         {"d", 1000000000, 2},
                                                         {"e", 555555555, 1}}});
    app::App& a = make();
    ASSERT_EQ(a.recents.size(), 3u);
    EXPECT_EQ(a.recents[0].name, "b");
    EXPECT_EQ(a.recents[1].name, "c");
    EXPECT_EQ(a.recents[2].name, "e");
    for (const auto& r : a.recents) EXPECT_FALSE(r.online);
    // Default order: last seen, newest first.
    EXPECT_EQ(a.recents_order, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(ConstructionTest, UpdateCheckAtStartFollowsTheReminderAndScreenshotRuns) {
    // No frame runs in this test, so the clock stands still and the reminder can be tested to the
    // exact second.
    const std::uint64_t now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count());
    struct Row {
        std::uint64_t remind_after;
        bool shot;
        int checks;
    };
    int total = 0;
    // A reminder one second ahead holds the check back, one due exactly now does not, and a
    // screenshot run skips it even with the reminder at 0.
    for (const Row& r : {Row{now + 1, false, 0}, Row{now, false, 1}, Row{0, true, 0}}) {
        Saved s;
        s.update_remind_after = r.remind_after;
        store_settings(*open_store(), s);
        LaunchOptions o;
        if (r.shot) o.shot = "x.png";
        app::App& a = make(o);
        total += r.checks;
        EXPECT_EQ(updates->checks, total) << r.remind_after;
        EXPECT_EQ(a.update_check_rx.has_value(), r.checks == 1);
        EXPECT_FALSE(a.update_check_manual);
        app.reset();
    }
}

TEST_F(ConstructionTest, StoreNoticeIsTakenByOneAppOnly) {
    // A database that does not open is set aside; the new store carries the notice.
    fs::create_directories(home());
    {
        std::ofstream f(home() / "tavro.db", std::ios::binary);
        f << std::string(4096, 'x');
    }
    app::App& a = make();
    EXPECT_TRUE(a.store_notice);
    frame();
    EXPECT_FALSE(a.store_notice);
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].text, texts_for(Lang::Tr)[tx::kStoreStartedNew]);
    EXPECT_EQ(a.toasts[0].kind, app::ToastKind::Warning);
    frame(2.0);
    EXPECT_EQ(a.toasts.size(), 1u);  // once per process
    app.reset();
    // Same Store object, but the first App already took the notice from it.
    app::App& b = make();
    EXPECT_FALSE(b.store_notice);
}

TEST_F(ConstructionTest, UnreadableSettingsStayUntilTheUserChangesSomething) {
    kv_cache_set(*open_store(), kStateKey, "(dark:maybe");
    store_flush(*store);
    app::App& a = make();
    EXPECT_EQ(a.scale, 1.0f);  // the defaults
    // Each frame passes the one-second save tick, so the App has three chances to overwrite the
    // text and takes none.
    for (int i = 0; i < 3; ++i) frame(1.1);
    EXPECT_EQ(kv_text(*store, kStateKey), "(dark:maybe");
    // One real change is enough: the next tick writes a complete record over the unreadable text.
    a.dark = false;
    frame(1.1);
    auto saved = saved_from_text(*kv_text(*store, kStateKey));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->dark);
}

TEST_F(ConstructionTest, NetworkThreadThatCannotStartSwallowsCommands) {
    app::AppServices s = services();
    // The usual fake starts no thread either but keeps the record; here the channel ends inside it
    // are destroyed on return, so a command has no receiver.
    s.start_net = [](NetConfig) { return std::optional<std::thread>(); };  // record dropped
    app = app::app_new(gui, open_store(), {}, s);
    ASSERT_TRUE(app->net);
    app::send_net_cmd(*app, cmd::Disconnect{7});  // neither blocks nor fails visibly
    frame(1.0);
    EXPECT_EQ(app->net->relay.state, RelayState::Connecting);
}

}  // namespace
}  // namespace tavro::test
