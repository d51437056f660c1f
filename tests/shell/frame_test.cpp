// The UI frame's window-level decisions on headless frames: the close request, the first
// style, zoom, the preview simulations, the rail's results, the host banner and
// remote-screen-only mode with its toolbar.
#include "app/texts.h"
#include "tests/shell/fixture.h"
#include "ui/shell/bars.h"
#include "ui/shell/central.h"
#include "ui/shell/preview_sim.h"
#include "ui/shell/rail.h"

namespace tavro::test {
namespace {

using tx::kCloseTavroQuestion;

const Texts& en = texts_en();

TEST_F(ShellTest, CloseIsAskedAboutOnlyWhileASessionIsOpen) {
    struct Row {
        const char* name;
        bool preview, host, view, confirmed;
        bool asked;
    };
    for (const Row& r : {Row{"no session", false, false, false, false, false},
                         Row{"host slot", false, true, false, false, true},
                         Row{"view slot", false, false, true, false, true},
                         Row{"quit confirmed", false, true, false, true, false},
                         Row{"preview", true, false, false, false, false}}) {
        SCOPED_TRACE(r.name);
        app.reset();
        if (r.preview)
            make_preview();
        else
            make();
        app->lang = Lang::En;
        frame();
        if (r.host) open_host(7);
        if (r.view) open_view(8);
        app->quit_confirmed = r.confirmed;
        app->confirm.reset();
        port.close_asks = 1;
        frame();
        EXPECT_EQ(port.close_cancelled, r.asked);
        EXPECT_EQ(app->confirm.has_value(), r.asked);
        if (!r.asked) continue;
        EXPECT_EQ(app->confirm->title, en[kCloseTavroQuestion]);
        EXPECT_TRUE(std::holds_alternative<app::confirm::QuitApp>(app->confirm->action));
        EXPECT_TRUE(app->confirm->danger);
        // Confirming stops the link, closes the window, and the next close passes.
        frames(3);
        ASSERT_TRUE(click_text_now(en[tx::kClose]));
        EXPECT_TRUE(app->quit_confirmed);
        EXPECT_FALSE(app->confirm);
        EXPECT_FALSE(app->net->handle);
        EXPECT_EQ(std::count(port.commands.begin(), port.commands.end(), "close"), 1);
        port.close_asks = 1;
        frame();
        EXPECT_FALSE(port.close_cancelled);
        port.commands.clear();
    }
}

TEST_F(ShellTest, FirstFrameAppliesTheStyleAndTheCardColoursOnceAndZoomFollowsTheSetting) {
    make();
    app->dark = false;
    frame();
    EXPECT_EQ(app->applied_dark, 0);
    EXPECT_EQ(port.themes, (std::vector<bool>{false}));
    ASSERT_TRUE(app->popup_colors);
    EXPECT_EQ((*app->popup_colors)[0], (app::RgbTriple{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ((*app->popup_colors)[1], (app::RgbTriple{0xC4, 0xDA, 0xDF}));
    EXPECT_EQ((*app->popup_colors)[5], (app::RgbTriple{0xFF, 0x7A, 0x59}));
    frames(2);
    EXPECT_EQ(port.themes.size(), 1u);
    app->dark = true;
    frame();
    EXPECT_EQ(port.themes, (std::vector<bool>{false, true}));
    EXPECT_EQ((*app->popup_colors)[2], (app::RgbTriple{0xEA, 0xF2, 0xF4}));

    // The zoom is given once per change of the setting, not every frame.
    port.commands.clear();
    app->scale = 1.1f;
    frames(3);
    EXPECT_EQ(std::count(port.commands.begin(), port.commands.end(), "zoom"), 1);
    EXPECT_FLOAT_EQ(port.zoom_, 1.1f);
    app->scale = 1.1f + 1e-8f;  // within the float epsilon
    frame();
    EXPECT_EQ(std::count(port.commands.begin(), port.commands.end(), "zoom"), 1);
    // Keyboard zoom only while the remote view does not hold the keys.
    EXPECT_TRUE(port.keyboard_zoom);
    open_view(8);
    app->page = Page::Sessions;
    app->net->viewer.had_focus = true;  // the view held the keys in the last frame
    frame();
    EXPECT_FALSE(port.keyboard_zoom);
}

TEST_F(ShellTest, PreviewReachOutBecomesASessionAfterFourPointEightSeconds) {
    make_preview();
    frame();
    app::PendingConnect pc;
    pc.peer_name = "Ofis PC";
    pc.peer_id = 918203441;
    app->outgoing = pc;
    frame();
    const double started = app->outgoing->started;
    EXPECT_GE(started, 0.0);
    run_for(4.7);
    ASSERT_TRUE(app->outgoing);
    run_for(0.2);
    EXPECT_FALSE(app->outgoing);
    ASSERT_EQ(app->sessions.size(), 1u);
    EXPECT_EQ(app->sessions[0].peer_name, "Ofis PC");
    EXPECT_EQ(app->sessions[0].latency_ms, 24u);
    EXPECT_TRUE(app->sessions[0].control);
    EXPECT_EQ(app->selected_session, 0u);
    EXPECT_EQ(app->page, Page::Sessions);
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().text, en[tx::kConnectedSessionOpened]);

    // Never in a screenshot run.
    app->shot = "x.png";
    app->outgoing = pc;
    run_for(6.0);
    EXPECT_TRUE(app->outgoing);
}

TEST(PreviewTransfers, OneAtATimeAtFourPercentASecondWithTheStepClamped) {
    app::App a;
    a.preview = true;
    a.page = Page::Transfer;
    a.transfers = {{"a", app::transfer::Queued{}, 1},
                   {"b", app::transfer::Queued{}, 1},
                   {"c", app::transfer::Failed{"x"}, 1}};
    a.transfers_ticked_at = 10.0;
    EXPECT_EQ(ui::tick_preview_transfers(a, 10.0), 0.1);
    ASSERT_TRUE(std::holds_alternative<app::transfer::Carrying>(a.transfers[0].state));
    EXPECT_TRUE(std::holds_alternative<app::transfer::Queued>(a.transfers[1].state));
    (void)ui::tick_preview_transfers(a, 13.0);  // a 3 s gap counts as 0.5 s
    EXPECT_FLOAT_EQ(std::get<app::transfer::Carrying>(a.transfers[0].state).progress, 0.02f);
    double t = 13.0;
    while (std::holds_alternative<app::transfer::Carrying>(a.transfers[0].state))
        (void)ui::tick_preview_transfers(a, t += 0.5);
    EXPECT_NEAR(t - 13.0, 24.5, 0.5);  // 25 s at full rate, give or take one float step
    EXPECT_TRUE(std::holds_alternative<app::transfer::Delivered>(a.transfers[0].state));
    EXPECT_TRUE(std::holds_alternative<app::transfer::Queued>(a.transfers[1].state));
    (void)ui::tick_preview_transfers(a, t += 0.1);  // the next one starts a frame later
    EXPECT_TRUE(std::holds_alternative<app::transfer::Carrying>(a.transfers[1].state));
    EXPECT_TRUE(std::holds_alternative<app::transfer::Failed>(a.transfers[2].state));
    a.page = Page::Home;
    EXPECT_FALSE(ui::tick_preview_transfers(a, t += 0.1));  // no redraw off the page
    a.shot = "x.png";
    const float before = std::get<app::transfer::Carrying>(a.transfers[1].state).progress;
    (void)ui::tick_preview_transfers(a, t += 0.5);
    EXPECT_EQ(std::get<app::transfer::Carrying>(a.transfers[1].state).progress, before);
}

TEST_F(ShellTest, RailChangesPageThemeAndWidthAndCountsBadges) {
    make_preview();
    app->reduce = false;
    app->page = Page::Sessions;
    frames(3);
    EXPECT_FALSE(shows(en[tx::kHome]));  // collapsed: icons only
    app->nav_open = true;
    run_for(0.3);
    ASSERT_TRUE(shows(en[tx::kHome]));
    ASSERT_TRUE(click_text_now(en[tx::kHome]));
    EXPECT_EQ(app->page, Page::Home);
    const double changed = app->page_changed_at;
    EXPECT_GT(changed, 0.0);
    run_for(0.2);
    ASSERT_TRUE(click_text_now(en[tx::kHome]));  // the rail's entry is painted first
    EXPECT_EQ(app->page_changed_at, changed);    // the current page: nothing restarts
    // The theme and collapse buttons at the bottom of the rail.
    frames(2);
    const float bottom = 800 - 14;
    click_at({30, bottom - 44 - 6 - 22});
    frames(3);
    EXPECT_FALSE(app->dark);
    click_at({30, bottom - 22});
    frames(3);
    EXPECT_FALSE(app->nav_open);

    // Badges: the preview sessions and the unread chat, dot-grouped.
    app->sessions.resize(3);
    app->unread = 1234;
    frames(2);
    EXPECT_TRUE(shows("3"));
    EXPECT_TRUE(shows("1.234"));
    // Collapsed, the badge is a small pill at the icon's top right.
    app->nav_open = false;
    app->reduce = true;
    frames(2);
    auto p = find_text("1.234");
    ASSERT_TRUE(p);
    EXPECT_LT(p->x, 68);
}

TEST(Rail, OpenFractionAndPageTransition) {
    EXPECT_EQ(ui::rail_open_fraction(68), 0.0f);
    EXPECT_EQ(ui::rail_open_fraction(110), 0.0f);
    EXPECT_FLOAT_EQ(ui::rail_open_fraction(145), 0.5f);
    EXPECT_EQ(ui::rail_open_fraction(180), 1.0f);
    EXPECT_EQ(ui::rail_open_fraction(208), 1.0f);
    EXPECT_FLOAT_EQ(ui::page_transition(10.08, 10.0, false), 0.875f);
    EXPECT_EQ(ui::page_transition(10.0, 10.0, false), 0.0f);
    EXPECT_EQ(ui::page_transition(10.5, 10.0, false), 1.0f);
    EXPECT_EQ(ui::page_transition(10.0, 10.0, true), 1.0f);
}

TEST_F(ShellTest, HeaderThemeSwitchTurnsTheWholeWindowOnce) {
    make_preview();
    app->dark = true;
    frames(2);
    port.themes.clear();
    // The 34-point switch at the right end of the header row.
    const ui::Vec2 sw{1280 - 24 - 17, 14 + 19};
    click_at(sw);
    frames(3);
    EXPECT_FALSE(app->dark);
    EXPECT_EQ(port.themes, (std::vector<bool>{false}));  // the day theme, applied once
    click_at(sw);
    frames(3);
    EXPECT_TRUE(app->dark);
    EXPECT_EQ(port.themes, (std::vector<bool>{false, true}));
}

TEST_F(ShellTest, SessionsSubtitleCountsTheSlotsInUse) {
    make();
    app->lang = Lang::En;
    app->page = Page::Sessions;
    frame();
    EXPECT_EQ(ui::page_subtitle(*app), "0 / 8 arms in use");
    EXPECT_TRUE(shows("0 / 8 arms in use"));
    open_host(5);
    open_view(6);
    EXPECT_EQ(ui::page_subtitle(*app), "2 / 8 arms in use");
    // The header names Transfer "Files" in the rail's word, not the toolbar's.
    app->page = Page::Transfer;
    app->lang = Lang::Tr;
    frame();
    EXPECT_TRUE(shows(texts_tr()[tx::kFiles]));
}

TEST_F(ShellTest, HostBannerShowsWhileAPeerIsOnThisComputerAndPullsBack) {
    make();
    app->lang = Lang::En;
    frame();
    const std::string viewing = std::string("Destek ") + std::string(en[tx::kConnected]) +
                                " \xE2\x80\x94 " + std::string(en[tx::kIsViewingYourScreen]);
    EXPECT_FALSE(shows(viewing));
    open_host(9);
    frames(2);
    EXPECT_TRUE(shows(viewing));
    sent();
    ASSERT_TRUE(click_text_now(en[tx::kPullBack]));
    bool disconnect = false;
    for (auto& c : sent())
        if (auto* d = std::get_if<cmd::Disconnect>(&c)) disconnect = d->sid == 9;
    EXPECT_TRUE(disconnect);
}

TEST(HostBanner, ALongPeerNameIsCutAndLeavesThePhraseAndPullBackWhole) {
    // A 64-character name in a banner as wide as the smallest window gives it (960 less
    // the collapsed rail and the banner's margins) and as a wide one.
    const std::string name(64, 'W');
    struct Row {
        const char* name;
        float width;
        Lang lang;
        bool control;
        bool cut;
    };
    const Row rows[] = {{"smallest window, English, control", 960 - 68 - 36, Lang::En, true, true},
                        {"smallest window, Turkish, view", 960 - 68 - 36, Lang::Tr, false, true},
                        {"wide window, Turkish, control", 1280 - 68 - 36, Lang::Tr, true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Texts& tx = texts_for(r.lang);
        const std::string phrase(
            tx[r.control ? tx::kIsControllingYourScreen : tx::kIsViewingYourScreen]);
        const std::string tail = " " + std::string(tx[tx::kConnected]) + " \xE2\x80\x94 " + phrase;
        ui::OffscreenUi o(r.width, 60);
        ui::ShapeLog log;
        o.tk.shape_log = &log;
        const ui::Theme th = ui::make_theme(true, true, nullptr, nullptr);
        auto draw = [&](ui::Ui& ui) { ui::host_banner(ui, th, tx, name, phrase); };
        o.settle(draw);
        log.clear();
        o.frame(draw);
        const ui::Shape* label = nullptr;
        const ui::Shape* button = nullptr;
        for (const ui::Shape& sh : log) {
            if (sh.kind != ui::Shape::Kind::Text) continue;
            if (sh.text.ends_with(tail)) label = &sh;
            if (sh.text == tx[tx::kPullBack]) button = &sh;
        }
        ASSERT_TRUE(label) << "the phrase is not shown whole";
        ASSERT_TRUE(button);
        EXPECT_EQ(label->text.find("\xE2\x80\xA6") != std::string::npos, r.cut) << label->text;
        EXPECT_TRUE(label->text.starts_with(r.cut ? "WWW" : name)) << label->text;
        const float label_right =
            label->points[0].x + ui::text_width(o.tk.fonts, label->text, label->font);
        // The button's own left edge lies 38 before its label (padding, icon and gap).
        EXPECT_LE(label_right, button->points[0].x - 38) << label->text;
        EXPECT_LE(button->points[0].x + ui::text_width(o.tk.fonts, button->text, button->font),
                  r.width);
        if (const char* dir = std::getenv("TAVRO_SHELL_SHOTS"); dir && *dir) {
            ASSERT_TRUE(write_png(std::string(dir) + "/host-banner-" +
                                      std::to_string(int(r.width)) + "-" +
                                      (r.lang == Lang::En ? "en" : "tr") + ".png",
                                  o.render()));
        }
    }
    // A name that fits is shown whole.
    ui::OffscreenUi o(800, 60);
    EXPECT_EQ(ui::host_banner_label(o.tk.fonts, "Destek", " connected", {}, 400).text(),
              "Destek connected");
}

class RemoteOnlyTest : public ShellTest {
  public:
    void enter(const std::string& peer_name = "Ofis PC") {
        make();
        app->lang = Lang::En;
        frame();
        open_view(40, 918203441, peer_name);
        app->remote_only.state = 0;
        app->remote_only.sid = 40;
        app->remote_only.restore_fullscreen = 1;
        app->remote_only.prev_fullscreen = 0;
        app->toolbar_seen_at = app::kNever;
        frame();
    }
    bool toolbar_shown() { return shows(en[tx::kBackToWindow]); }
};

TEST_F(RemoteOnlyTest, ToolbarShowsAtTheTopEdgeAndHidesASecondAfterThePointerLeaves) {
    enter();
    o.move_to({640, 400});
    frames(2);
    EXPECT_FALSE(toolbar_shown());
    EXPECT_EQ(app->remote_only.state, 0u);
    o.move_to({640, 1});
    frames(3);
    EXPECT_TRUE(toolbar_shown());
    EXPECT_EQ(app->remote_only.state, 1u);
    const float* r = app->remote_only.toolbar_rect;
    EXPECT_NEAR((r[0] + r[2]) * 0.5f, 640, 1);
    EXPECT_EQ(r[1], 0);
    // On the toolbar it stays; 1 s after leaving both it hides.
    o.move_to({(r[0] + r[2]) * 0.5f, r[3] - 2});
    run_for(2.0);
    EXPECT_TRUE(toolbar_shown());
    o.move_to({640, 400});
    run_for(0.9);
    EXPECT_TRUE(toolbar_shown());
    run_for(0.2);
    EXPECT_FALSE(toolbar_shown());
    EXPECT_EQ(app->remote_only.state, 0u);

    // Pinned, it never hides once shown.
    app->bar_pin = true;
    o.move_to({640, 0});
    frames(2);
    o.move_to({640, 400});
    run_for(3.0);
    EXPECT_TRUE(toolbar_shown());
}

TEST_F(RemoteOnlyTest, PinChatBackAndPullBack) {
    enter();
    o.move_to({640, 0});
    frames(3);
    ASSERT_TRUE(toolbar_shown());
    // The pin is the cell right of the peer label, left of "Chat".
    const auto chat = find_text(en[tx::kChatButton]);
    ASSERT_TRUE(chat);
    click_at({chat->x - 8 - 28 - 13, 11});
    frames(3);
    EXPECT_TRUE(app->bar_pin);
    ASSERT_TRUE(click_text_now(en[tx::kPullBack]));
    bool disconnect = false;
    for (auto& c : sent())
        if (auto* d = std::get_if<cmd::Disconnect>(&c)) disconnect = d->sid == 40;
    EXPECT_TRUE(disconnect);
    EXPECT_EQ(app->remote_only.state, 1u);  // the session ends when the peer says so
    ASSERT_TRUE(click_text_now(en[tx::kChatButton]));
    EXPECT_EQ(app->remote_only.state, 2u);
    EXPECT_EQ(app->page, Page::Chat);
    EXPECT_EQ(app->chat_sid, 40u);
    EXPECT_EQ(port.commands.back(), "windowed");  // the full-screen state came back

    // Back to window leaves the mode and keeps the page.
    app->page = Page::Home;
    app->remote_only.state = 1;
    o.move_to({640, 0});
    frames(3);
    ASSERT_TRUE(click_text_now(en[tx::kBackToWindow]));
    EXPECT_EQ(app->remote_only.state, 2u);
    EXPECT_EQ(app->page, Page::Home);
}

TEST_F(RemoteOnlyTest, ALongPeerNameIsCutAndTheButtonsStayOnTheBar) {
    enter(std::string(60, 'W'));
    o.move_to({640, 0});
    frames(3);
    ASSERT_TRUE(toolbar_shown());
    const ui::Shape* label = nullptr;
    for (const ui::Shape& s : log)
        if (s.kind == ui::Shape::Kind::Text && s.text.starts_with("WWW")) label = &s;
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text.ends_with("\xE2\x80\xA6")) << label->text;  // …
    const float* r = app->remote_only.toolbar_rect;
    const auto chat = find_text(en[tx::kChatButton]);
    const auto pull = find_text(en[tx::kPullBack]);
    ASSERT_TRUE(chat && pull);
    // At most 220 for the label, then the pin and Chat's own icon and padding; the name
    // uncut would be about 700 points wide.
    EXPECT_LE(chat->x - label->points[0].x, 220 + 8 + 26 + 8 + 40);
    EXPECT_LT(pull->x, r[2]);
    EXPECT_LT(r[2] - r[0], 700);
}

TEST_F(RemoteOnlyTest, CtrlAltPauseLeavesPauseAloneDoesNotAndLosingTheSessionLeaves) {
    enter();
    o.tap_key(ui::Key::Pause);
    frames(2);
    EXPECT_EQ(app->remote_only.state, 0u);
    o.tap_key(ui::Key::Pause, {true, false, false, false});
    frames(2);
    EXPECT_EQ(app->remote_only.state, 0u);
    o.tap_key(ui::Key::Pause, {true, false, true, false});
    frames(2);
    EXPECT_EQ(app->remote_only.state, 2u);

    app->remote_only.state = 0;
    net->send(ev::SessionEnded{40, EndReason::PeerEnded});
    frame();
    EXPECT_EQ(app->remote_only.state, 2u);
    frame();
    EXPECT_TRUE(shows(ui::page_subtitle(*app)));  // the normal window is back
}

TEST_F(RemoteOnlyTest, DialogsStillShowOverTheRemoteScreenButNotTheNotices) {
    enter();
    app->update_offer = app::ReleaseInfo{true, "9.9.9", "", "", "/d/t.exe", ""};
    app::confirm_restart_service(*app);
    frames(3);
    EXPECT_TRUE(shows(en[tx::kRestartTheServiceQuestion]));
    EXPECT_FALSE(shows(en[tx::kLater]));
}

}  // namespace
}  // namespace tavro::test
