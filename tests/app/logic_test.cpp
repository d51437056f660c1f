// The per-frame logic: its clock, the saves (and that an idle program writes nothing),
// the window record, the consent timeout, the popup click, the unread count, the next
// repaint with the watchdog deadline, and the results of the release check and download.
#include <gtest/gtest.h>

#include "app/texts.h"
#include "store/window_tracking.h"
#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

using LogicTest = AppTest;

// Steps an App through single frames against a hand-driven clock and a recording GUI, then checks
// its fields, the commands it sent and the store. Tests set state or feed an event, advance time
// with frame(seconds) and compare; calling sent() also empties the command list, so a bare call
// drops what earlier steps sent. Writes are counted here by flushing the store's queue first and
// then reading SQLite's running total under conn_mu. Two equal totals therefore mean that nothing
// was written in between, not that a write is still queued.
int db_changes(Store& s) {
    store_flush(s);
    std::lock_guard lk(s.db->conn_mu);
    return sqlite3_total_changes(s.db->conn.get());
}

// a.now follows the steady clock while gui.time stands still and takes over gui.time when that
// moves ahead. The last step has gui.time fall from 10 to 5 while the clock gains 0.5 s, so the
// result is 10.0 + 0.5 = 10.5.
TEST_F(LogicTest, ClockRunsBetweenInputEvents) {
    app::App& a = make();
    gui.time = 0.0;
    clock.advance(std::chrono::milliseconds(250));
    app::app_logic(a, gui);
    const double t0 = a.now;
    clock.advance(std::chrono::seconds(1));  // no input: the toolkit's time stands still
    app::app_logic(a, gui);
    EXPECT_NEAR(a.now - t0, 1.0, 1e-9);
    gui.time = 10.0;  // an input moves the mark
    app::app_logic(a, gui);
    EXPECT_NEAR(a.now, 10.0, 1e-9);
    gui.time = 5.0;  // never backwards
    clock.advance(std::chrono::milliseconds(500));
    app::app_logic(a, gui);
    EXPECT_NEAR(a.now, 10.5, 1e-9);
}

TEST_F(LogicTest, SavesAtMostOncePerSecondAndAnIdleProgramWritesNothing) {
    app::App& a = make();
    a.recents = {{"Ofis PC", 918203441, 100, false}};
    frame(1.0);  // the first save: settings and recents
    const int after_first = db_changes(*store);
    EXPECT_GT(after_first, 0);
    const double first_save = a.last_save;
    // A tick is due one second after the last. With 16 ms frames that is every 63rd frame (1.008
    // s), so four ticks fit into the 4.8 s.
    for (int i = 0; i < 300; ++i) frame(0.016);  // 4.8 s at 60 frames a second
    EXPECT_EQ(db_changes(*store), after_first);
    // last_save moves on at a tick even when there was nothing to write. Without this check the
    // equal totals could also mean that the save never ran.
    EXPECT_GE(a.last_save - first_save, 4.0);
    // Presence is not stored: still nothing to write.
    a.recents[0].online = true;
    frame(1.0);
    EXPECT_EQ(db_changes(*store), after_first);
    // A changed setting or recent is written at the next tick, once.
    a.dark = false;
    a.recents[0].seen = 200;
    // The frame of 1.0 s before this one ended on a tick, so 0.5 s is too early for the next. The
    // further 0.6 s makes 1.1 s and lets the change through.
    frame(0.5);
    EXPECT_EQ(db_changes(*store), after_first);
    frame(0.6);
    const int after_change = db_changes(*store);
    EXPECT_GT(after_change, after_first);
    // Another tick with the same values must add no write, which shows that the saved state is
    // compared again after a change.
    frame(1.0);
    EXPECT_EQ(db_changes(*store), after_change);
    // Reads the stored record back, so the test covers the content as well as the fact that
    // something was written.
    auto saved = saved_from_text(*kv_text(*store, kStateKey));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->dark);
}

TEST_F(LogicTest, SavesNeverWaitForTheWriterAndTheExitFlushIsBounded) {
    // Window tracking adds the window record to what is saved, so the calls below have that to
    // queue as well as the settings.
    enable_window_tracking();
    app::App& a = make();
    {
        StuckWriter stuck(*store, 5);
        // Puts a command in the queue while the writer is held, so the save that follows meets a
        // writer that is already behind.
        store_send(*store, store_cmd::KvPut{"probe", "x"});
        a.dark = false;
        frame(1.0);
        // The GUI host's periodic save is a second way into saving, apart from the tick inside the
        // frame. Neither may block the GUI thread.
        app::app_periodic_save(a, gui);
        EXPECT_FALSE(stuck.let_go()) << "a save waited for the writer";
    }
    {
        // A writer stuck for longer than the exit may take: the exit flush gives up.
        StuckWriter stuck(*store, 10);
        store_send(*store, store_cmd::KvPut{"probe", "y"});
        // Exit does wait for queued writes, but only up to a limit. The writer must still be held
        // when this returns, or the exit waited for as long as the writer was stuck.
        app::app_on_exit(a, gui);
        EXPECT_FALSE(stuck.let_go()) << "the exit waited past its limit";
    }
    // Once the writer moves on, what the saves queued reaches the disk.
    EXPECT_FALSE(saved_from_text(*kv_text(*store, kStateKey))->dark);
}

TEST_F(LogicTest, PreviewSavesNothing) {
    LaunchOptions demo;
    demo.demo = true;
    app::App& a = make(demo);
    const int before = db_changes(*store);
    a.dark = false;
    // Each of these frames is long enough for a save tick, so the changed theme would be written
    // five times over if preview took part in saving.
    for (int i = 0; i < 5; ++i) frame(1.0);
    EXPECT_EQ(db_changes(*store), before);
    // The exit hook saves on its own path, so it is checked apart from the ticks.
    app::app_on_exit(a, gui);
    EXPECT_EQ(db_changes(*store), before);
}

TEST_F(LogicTest, WindowRecordEveryThirtySecondsKeepsTheNormalGeometry) {
    enable_window_tracking();
    app::App& a = make();
    ASSERT_TRUE(a.window_persistence);
    // Outer position and inner size come in points, but the record keeps the position in pixels.
    // At a scale of 2.0 the corner (100, 50) becomes (200, 100), while the size stays 1000 by 700
    // points.
    gui.facts.outer = app::RectF{100, 50, 1000, 700};
    gui.facts.inner = app::RectF{0, 0, 1000, 700};
    gui.facts.pixels_per_point = 2.0f;
    gui.facts.native_pixels_per_point = 2.0f;
    // One frame of 30 s reaches the window interval at once, and the GUI memory is saved along
    // with the window record.
    frame(30.0);
    auto rec = win_saved_from_text(*kv_text(*store, kWindowKey));
    ASSERT_TRUE(rec && rec->normal_geometry);
    EXPECT_EQ(rec->normal_geometry->outer_position_pixels, (Point2{200, 100}));
    EXPECT_EQ(rec->normal_geometry->inner_size_points, (Point2{1000, 700}));
    EXPECT_FLOAT_EQ(rec->normal_geometry->scale_factor, 2.0f);
    EXPECT_EQ(kv_text(*store, kGuiMemoryKey).has_value(), true);

    // Maximised: the flags follow, the normal geometry stays.
    gui.facts.maximized = true;
    // The size of a maximised window must not replace the normal one, or the window would have no
    // smaller size to return to.
    gui.facts.inner = app::RectF{0, 0, 1920, 1080};
    frame(10.0);
    // The copy in memory is refreshed by the frame, while the stored record waits for its
    // interval. After 10 s the two differ, and the further 20 s completes the 30 s.
    EXPECT_TRUE(a.window.maximized);
    EXPECT_EQ(a.window.normal_geometry->inner_size_points, (Point2{1000, 700}));
    auto mid = win_saved_from_text(*kv_text(*store, kWindowKey));
    EXPECT_FALSE(mid->maximized);  // not yet 30 s since the last window save
    frame(20.0);
    auto later = win_saved_from_text(*kv_text(*store, kWindowKey));
    EXPECT_TRUE(later->maximized);
    EXPECT_EQ(later->normal_geometry->inner_size_points, (Point2{1000, 700}));
    gui.facts.maximized = false;
    // Clearing maximized while setting minimized shows that the minimised state alone is enough to
    // keep the old geometry, as the GUI still reports 1920 by 1080.
    gui.facts.minimized = true;
    app::capture_window_geometry(a, gui);
    EXPECT_EQ(a.window.normal_geometry->inner_size_points, (Point2{1000, 700}));
}

// The limit is 120 s. Never drawn, the request is there at 119 s and gone at 120 s. Drawn 10 s
// late, its deadline moves to 130 s, where it is still pending, and the logic refuses it by 131 s.
TEST_F(LogicTest, ConsentTimesOutFromFirstSeenOrFromFirstShown) {
    app::App& a = make();
    for (bool drawn : {false, true}) {
        // Both rounds share one App, so old commands and toasts are dropped first. Otherwise the
        // refusal or the single toast of the first round could satisfy the checks of the second.
        sent();
        a.toasts.clear();
        event(ev::IncomingRequest{8, true, "Nermo", "1234"});
        frame();
        if (drawn) a.incoming->first_shown = a.now + 10.0;  // the dialog drew it later
        frame(119.0);
        EXPECT_TRUE(a.incoming);
        frame(1.0);
        EXPECT_EQ(a.incoming.has_value(), drawn);
        if (drawn) {
            frame(10.0);  // the dialog's own deadline: it answers, a click of that frame wins
            EXPECT_TRUE(a.incoming);
            frame(1.0);  // no dialog drew it: the logic's backstop
            EXPECT_FALSE(a.incoming);
        }
        bool refused = false;
        for (auto& c : sent())
            if (auto* ans = std::get_if<cmd::Answer>(&c)) refused = ans->sid == 8 && !ans->accept;
        EXPECT_TRUE(refused);
        ASSERT_EQ(a.toasts.size(), 1u);
        EXPECT_EQ(a.toasts[0].text, texts_for(Lang::Tr)[218]);
        EXPECT_FALSE(a.consent_started);
    }
}

TEST_F(LogicTest, PopupClickLeavesRemoteOnlyAndOpensTheChat) {
    app::App& a = make();
    open_view_session(a, gui, *net, 40, 918203441);
    sent();
    a.remote_only.state = 1;
    a.remote_only.sid = 40;
    // The window was not fullscreen before, so leaving the remote-only view has to produce
    // "windowed" as the first GUI command.
    a.remote_only.restore_fullscreen = 1;
    a.remote_only.prev_fullscreen = 0;
    // Records a key and a mouse button as held down. Leaving the view must send the matching
    // releases, or they would stay pressed on the other computer.
    app::update_pressed_inputs(a.net->viewer.pressed, proto::input::Key{0, 1, 30});
    app::update_pressed_inputs(a.net->viewer.pressed, proto::input::MouseButton{0, 1});
    gui.commands.clear();
    {
        // click_mu guards the click on its way to the frame, so the test sets the field under the
        // same lock.
        std::lock_guard lk(a.popup->click_mu);
        a.popup->clicked = 40;
    }
    frame();
    EXPECT_EQ(a.remote_only.state, 2u);
    EXPECT_EQ(a.page, Page::Chat);
    EXPECT_EQ(a.chat_sid, 40u);
    EXPECT_EQ(gui.commands,
              (std::vector<std::string>{"windowed", "unminimize", "focus", "no attention"}));
    std::vector<proto::RemoteInput> released;
    for (auto& c : sent())
        if (auto* r = std::get_if<cmd::RemoteInput>(&c)) released.push_back(r->item);
    // The releases carry the same key and button with the pressed flag turned from 1 to 0, keys
    // before buttons.
    EXPECT_EQ(released, (std::vector<proto::RemoteInput>{proto::input::Key{0, 0, 30},
                                                         proto::input::MouseButton{0, 0}}));
    EXPECT_TRUE(a.net->viewer.pressed.keys.empty());
    // A click without a session still opens the Chat page.
    a.page = Page::Home;
    {
        std::lock_guard lk(a.popup->click_mu);
        // Zero still counts as a click here. It brings up the page but leaves chat_sid at the last
        // session, 40.
        a.popup->clicked = 0;
    }
    frame();
    EXPECT_EQ(a.page, Page::Chat);
    EXPECT_EQ(a.chat_sid, 40u);
}

// Each step removes one obstacle: first the minimised window, then remote_only.state 0, which
// stands for the remote-only view being on. The count drops from 3 to 0 only when none is left.
TEST_F(LogicTest, UnreadIsReadOnTheChatPageOfANormalFocusedWindow) {
    app::App& a = make();
    a.unread = 3;
    a.page = Page::Chat;
    gui.facts.minimized = true;
    frame();
    EXPECT_EQ(a.unread, 3u);
    gui.facts.minimized = false;
    a.remote_only.state = 0;
    frame();
    EXPECT_EQ(a.unread, 3u);
    a.remote_only.state = 2;
    gui.facts.focused.reset();  // not reported counts as focused
    frame();
    EXPECT_EQ(a.unread, 0u);
}

TEST_F(LogicTest, NextRepaintAndWatchdogDeadline) {
    app::App& a = make();
    frame(0.2);
    ASSERT_FALSE(gui.repaint_after.empty());
    // The next save is due 0.8 s after this frame. The extra 5 ms makes the wake-up land just
    // after the deadline instead of just before it.
    EXPECT_NEAR(gui.repaint_after.back(), 1.0 - 0.2 + 0.005, 1e-9);  // the save tick
    EXPECT_TRUE(a.timer.armed());
    open_view_session(a, gui, *net, 40, 918203441);
    frame();
    // An open session needs a frame sooner than the save does, so the shortest wait wins: 0.016 s
    // plus the same 5 ms.
    EXPECT_NEAR(gui.repaint_after.back(), 0.021, 1e-9);  // a session: about 60 a second
    app.reset();

    LaunchOptions demo;
    demo.demo = true;
    app::App& p = make(demo);
    // The recording GUI outlives the first App, so its old repaint requests are cleared before the
    // second App is judged.
    gui.repaint_after.clear();
    frame();
    EXPECT_TRUE(gui.repaint_after.empty());  // preview without a request sleeps
    EXPECT_FALSE(p.timer.armed());
    app::IncomingRequest req;
    req.timeout = 30.0;
    p.incoming = req;
    frame();
    // Preview has no save tick, so the request's timeout is the only deadline: 30.0 s plus 5 ms.
    // With something to wake for, the watchdog is armed too.
    ASSERT_EQ(gui.repaint_after.size(), 1u);
    EXPECT_NEAR(gui.repaint_after[0], 30.005, 1e-9);
    EXPECT_TRUE(p.timer.armed());
}

TEST_F(LogicTest, ReleaseCheckResults) {
    struct Row {
        const char* version;  // none: the check failed
        bool manual;
        bool offered;
        std::size_t toast;  // 0: none
    };
    // A newer version is offered whether or not the user asked. The other outcomes are reported
    // only for a manual check: 222 when there is nothing to offer, 223 when the check failed. The
    // skipped 0.9.0 and the malformed "1.0.0 beta" both end as nothing to offer.
    for (const Row& r : {Row{"0.6.0", false, true, 0}, Row{"0.5.0", true, false, 222},
                         Row{"0.5.0", false, false, 0}, Row{nullptr, true, false, 223},
                         Row{nullptr, false, false, 0}, Row{"1.0.0 beta", true, false, 222},
                         Row{"0.9.0", true, false, 222}}) {
        Saved s;
        s.update_skip_version = "0.9.0";
        auto text = saved_to_text(s);
        // The skipped version has to be in the store before make() loads the settings from it.
        kv_cache_set(*open_store(), kStateKey, *text);
        app::App& a = make();
        // make() has already started the check; this flag only decides whether its outcome is
        // reported.
        a.update_check_manual = r.manual;
        frame();
        EXPECT_TRUE(a.update_check_rx);  // still running
        // Left empty for a row without a version, which is how a failed check reaches the logic.
        app::UpdateCheckResult res;
        if (r.version) res = ReleaseInfo{true, r.version, "", "", "/download/Tavro.exe", ""};
        updates->sender->send(res);
        frame();
        EXPECT_FALSE(a.update_check_rx);
        EXPECT_EQ(a.update_offer.has_value(), r.offered) << (r.version ? r.version : "none");
        if (r.toast) {
            ASSERT_EQ(a.toasts.size(), 1u);
            EXPECT_EQ(a.toasts[0].text, texts_for(Lang::Tr)[r.toast]);
        } else {
            EXPECT_TRUE(a.toasts.empty());
        }
        app.reset();
    }
}

TEST_F(LogicTest, DownloadResults) {
    app::App& a = make();
    a.update_download = ReleaseInfo{true, "0.6.0", "", "", "/download/Tavro.exe", ""};
    // The test keeps the sending end and plays the download worker, so the frame takes each result
    // from the channel as it would from a real download.
    auto [tx, rx] = make_channel<app::UpdateMsg>();
    a.update_download_rx = std::move(rx);
    a.update_downloading = true;
    tx.send(UpdateMsg{UpdateMsg::Failed{"sha256 mismatch"}});
    frame();
    EXPECT_FALSE(a.update_downloading);
    // A failed download leaves a link for fetching the file by hand, built from the site address
    // and the release's file path. The toast adds the reason after its text and carries an action.
    EXPECT_EQ(a.update_link, "https://tavro.app/download/Tavro.exe");
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].text, std::string(texts_for(Lang::Tr)[224]) + " sha256 mismatch");
    EXPECT_EQ(a.toasts[0].action, std::string(texts_for(Lang::Tr)[10]));
    auto [tx2, rx2] = make_channel<app::UpdateMsg>();
    a.update_download_rx = std::move(rx2);
    tx2.send(UpdateMsg{UpdateMsg::Downloaded{"/tmp/Tavro-update-0.6.0"}});
    frame();
    // The path from the message is passed on unchanged to the update service, which records it
    // here.
    EXPECT_EQ(updates->applied, std::vector<std::string>{"/tmp/Tavro-update-0.6.0"});
    EXPECT_EQ(a.toasts.back().kind, app::ToastKind::Error);
}

}  // namespace
}  // namespace tavro::test
