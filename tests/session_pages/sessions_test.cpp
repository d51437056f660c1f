// The Sessions page on headless frames: which cards a link's slots give, the commands and
// page changes their buttons make, the status row's texts, remote-screen-only and full
// screen; in preview the hub's geometry, the chip row, the grip meter, "Try now", the
// sample request and the toolbar's toasts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/texts.h"
#include "tests/session_pages/page_frames.h"
#include "tests/ui/remote/remote_fixture.h"
#include "tests/ui/ui_print.h"
#include "ui/pages/session_bars.h"
#include "ui/pages/sessions_preview.h"
#include "ui/toolkit/text_layout.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

class SessionsPage : public ::testing::Test {
  public:
    test::SceneApp scene(const std::string& name, Lang lang = Lang::En) {
        return test::make_scene_app(test::scene_named(name), clock, lang, true);
    }
    template <class C>
    static std::vector<C> of(std::vector<NetCmd> cmds) {
        std::vector<C> out;
        for (NetCmd& c : cmds)
            if (auto* m = std::get_if<C>(&c)) out.push_back(*m);
        return out;
    }
    // The last text shape that holds `part` (the header's button, not the card's).
    Vec2 last_at(test::PageFrames& page, std::string_view part) {
        const Shape* found = nullptr;
        for (const Shape& s : page.log)
            if (s.kind == Shape::Kind::Text && s.text.find(part) != std::string::npos) found = &s;
        EXPECT_TRUE(found) << part;
        return found ? found->points[0] + Vec2{4, 6} : Vec2{0, 0};
    }

    ManualClock clock;
    const Texts& en = texts_en();
};

}  // namespace

TEST_F(SessionsPage, SlotsGiveTheirCards) {
    struct Case {
        const char* scene;
        bool empty, card, viewer;
    };
    for (const Case& c :
         {Case{"sessions-empty", true, false, false}, Case{"sessions-host", false, true, false},
          Case{"sessions-both", false, true, true},
          Case{"sessions-view-only", false, false, true}}) {
        test::SceneApp s = scene(c.scene);
        test::PageFrames page;
        page.settle(*s.app);
        EXPECT_EQ(page.shows(en[tx::kNoOpenSessions]), c.empty) << c.scene;
        EXPECT_EQ(page.shows(en[tx::kConnected]), c.card) << c.scene;
        EXPECT_EQ(page.shows(en[tx::kRemoteScreenOnly]), c.viewer) << c.scene;
        if (c.card && c.viewer) {
            EXPECT_LT(page.at(en[tx::kConnected]).y, page.at("Ofis PC").y);
        }
    }
    // A peer in control of this computer, and the texts of each side's status row.
    test::SceneApp host = scene("sessions-host");
    test::PageFrames page;
    page.settle(*host.app);
    EXPECT_TRUE(page.shows("Destek Masası connected \xE2\x80\x94 is controlling your screen"));

    test::SceneApp both = scene("sessions-both");
    page.settle(*both.app);
    EXPECT_TRUE(page.shows("Ofis PC \xC2\xB7 you have control"));
    EXPECT_TRUE(page.shows(en[tx::kControllingChip]));
    EXPECT_FALSE(page.shows(en[tx::kViewOnlyNoInput]));
    EXPECT_TRUE(page.shows("Ofis PC \xC2\xB7 918 203 441"));
    // 60 frames in the last 2 s and a decode of 12,345 us.
    EXPECT_TRUE(page.shows("30 fps \xC2\xB7 12.345 ms"));
    EXPECT_TRUE(
        page.shows("1920\xC3\x97"
                   "1080"));

    // No name: the grouped ID stands for it; no frame yet: no rate.
    test::SceneApp view = scene("sessions-view-only");
    page.settle(*view.app);
    EXPECT_TRUE(page.shows("304 552 118 \xC2\xB7 view only"));
    // The header names an unnamed peer by its grouped ID alone.
    bool id_alone = false;
    for (const Shape& sh : page.log)
        id_alone |= sh.kind == Shape::Kind::Text && sh.text == "304 552 118";
    EXPECT_TRUE(id_alone);
    EXPECT_TRUE(page.shows(en[tx::kViewOnlyChip]));
    EXPECT_TRUE(page.shows(en[tx::kViewOnlyNoInput]));
    EXPECT_FALSE(page.shows(" fps"));
    // Frames older than 2 s do not count.
    app::ViewerState& v = view.app->net->viewer;
    v.frame_times.push_back(clock.mono() - std::chrono::milliseconds(2500));
    v.frame_times.push_back(clock.mono() - std::chrono::milliseconds(2000));
    v.frame_times.push_back(clock.mono());
    v.decode_last_us = 8000;
    page.settle(*view.app);
    EXPECT_TRUE(page.shows("1 fps \xC2\xB7 8 ms"));
}

TEST_F(SessionsPage, TheStatusRowEndsInsideThePage) {
    // The screen leaves room for the space and the status row below it, whatever the
    // layout's item spacing adds to that space.
    std::vector<float> gaps;
    for (const char* name : {"sessions-both", "preview-live"}) {
        test::SceneApp s = scene(name);
        for (const float h : {800.0f, 600.0f}) {
            test::PageFrames page(1280, h);
            page.settle(*s.app);
            const Shape* row = nullptr;
            for (const Shape& sh : page.log)
                if (sh.kind == Shape::Kind::Rect && sh.rect.height() == 38 &&
                    sh.rounding == Rounding::same(10))
                    row = &sh;
            ASSERT_TRUE(row) << name;
            EXPECT_LE(row->rect.max.y, test::page_rect(page.o).max.y) << name << " " << h;
            EXPECT_GE(row->rect.max.y, test::page_rect(page.o).max.y - 1) << name << " " << h;
            // The screen fills the room above the row: the same gap on a real session as
            // in preview.
            const Shape* screen = nullptr;
            for (const Shape& sh : page.log)
                if (sh.kind == Shape::Kind::Rect && sh.rounding == Rounding::same(12) &&
                    (!screen || sh.rect.height() > screen->rect.height()))
                    screen = &sh;
            ASSERT_TRUE(screen) << name;
            gaps.push_back(row->rect.min.y - screen->rect.max.y);
        }
    }
    ASSERT_EQ(gaps.size(), 4u);
    for (const float g : gaps) {
        EXPECT_NEAR(g, gaps.back(), 0.5f);
        EXPECT_LE(g, 24);
    }
}

TEST_F(SessionsPage, PullBackEndsTheSessionOfItsCard) {
    test::SceneApp s = scene("sessions-both");
    s.sent();
    test::PageFrames page;
    page.settle(*s.app);
    page.click_text(*s.app, en[tx::kPullBack]);  // the card's, first
    auto ends = of<cmd::Disconnect>(s.sent());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].sid, 7u);
    page.click(*s.app, last_at(page, en[tx::kPullBack]));  // the header's
    ends = of<cmd::Disconnect>(s.sent());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].sid, 9u);
    // The session stays on the page until the network thread reports its end.
    EXPECT_TRUE(s.app->net->view_slot);
}

TEST_F(SessionsPage, GoToHomeOnce) {
    test::SceneApp s = scene("sessions-empty");
    test::PageFrames page;
    page.settle(*s.app);
    const double before = page.o.time;
    page.click_text(*s.app, en[tx::kGoToHome]);
    EXPECT_EQ(s.app->page, Page::Home);
    EXPECT_GE(s.app->page_changed_at, before);
    const double changed = s.app->page_changed_at;
    s.app->page = Page::Sessions;  // shown again: the click does not fire twice
    page.settle(*s.app);
    EXPECT_EQ(s.app->page, Page::Sessions);
    EXPECT_EQ(s.app->page_changed_at, changed);
}

TEST_F(SessionsPage, RemoteScreenOnlyChatAndFullScreen) {
    test::SceneApp s = scene("sessions-both");
    app::App& a = *s.app;
    test::PageFrames page;
    page.settle(a);

    // From a window in full screen: recorded so that leaving keeps it.
    page.gui.facts.fullscreen = true;
    page.click_text(a, en[tx::kRemoteScreenOnly]);
    EXPECT_EQ(a.remote_only.state, 0u);
    EXPECT_EQ(a.remote_only.sid, 9u);
    EXPECT_EQ(a.remote_only.prev_fullscreen, 1);
    EXPECT_EQ(a.remote_only.restore_fullscreen, 1);
    EXPECT_EQ(a.toolbar_seen_at, app::kNever);
    EXPECT_EQ(page.gui.commands, (std::vector<std::string>{"fullscreen"}));
    EXPECT_GT(page.gui.repaints, 0);

    // Already on: nothing changes.
    page.gui.commands.clear();
    a.remote_only.state = 1;
    a.remote_only.sid = 3;
    page.click_text(a, en[tx::kRemoteScreenOnly]);
    EXPECT_EQ(a.remote_only.sid, 3u);
    EXPECT_TRUE(page.gui.commands.empty());
    a.remote_only = {};

    // Full screen toggles from what the window says; unknown counts as not.
    page.gui.facts.fullscreen.reset();
    page.click_text(a, en[tx::kFullScreen]);
    page.gui.facts.fullscreen = true;
    page.click_text(a, en[tx::kFullScreen]);
    EXPECT_EQ(page.gui.commands, (std::vector<std::string>{"fullscreen", "windowed"}));

    // Chat opens the session's conversation; on the Chat page only the focus moves.
    const double t0 = page.o.time;
    page.click_text(a, en[tx::kChatButton]);
    EXPECT_EQ(a.page, Page::Chat);
    EXPECT_EQ(a.chat_sid, 9u);
    EXPECT_GE(a.page_changed_at, t0);
    a.chat_sid.reset();
    const double changed = a.page_changed_at;
    page.draw_as = Page::Sessions;  // the Sessions page's button, the Chat page current
    page.settle(a);
    page.click_text(a, en[tx::kChatButton]);
    EXPECT_EQ(a.page, Page::Chat);
    EXPECT_EQ(a.chat_sid, 9u);
    EXPECT_EQ(a.page_changed_at, changed);
}

TEST_F(SessionsPage, NarrowWindowWrapsTheHeaderAndKeepsTheView) {
    test::SceneApp s = scene("sessions-both");
    test::PageFrames page(560, 420);
    page.settle(*s.app);
    // The header's buttons wrap onto a second line.
    EXPECT_GT(page.at(en[tx::kChatButton]).y, page.at("Ofis PC \xC2\xB7 918").y + 20);
    // The status row's texts stop short of the name at the right; the rate has no room.
    const Shape* who = page.text("you have control");
    ASSERT_TRUE(who);
    for (const Shape& sh : page.log)
        if (sh.kind == Shape::Kind::Text && std::abs(sh.points[0].y - who->points[0].y) < 2 &&
            sh.points[0].x < who->points[0].x) {
            EXPECT_LE(sh.points[0].x + text_width(page.o.tk.fonts, sh.text, sh.font),
                      who->points[0].x - 16 + 0.5f)
                << sh.text;
        }
    EXPECT_FALSE(page.shows(" fps"));
    // The page's room is too short for the view: it keeps 180.
    EXPECT_GE(page.at("Inked").y - last_at(page, en[tx::kPullBack]).y, 180);
}

TEST(SessionBars, NumbersAndNames) {
    struct Dec {
        float v;
        std::string_view text;
    };
    for (const Dec& d :
         {Dec{30.0f, "30"}, Dec{29.5f, "29.5"}, Dec{12.345f, "12.345"}, Dec{0.0f, "0"},
          Dec{0.5f, "0.5"}, Dec{1e6f, "1000000"}, Dec{4294967.5f, "4294967.5"}})
        EXPECT_EQ(shortest_decimal(d.v), d.text);
    const Texts& en = texts_en();
    for (std::uint64_t q : {0, 1, 2, 3, 7}) {
        const std::string_view want = q == 0   ? en[tx::kQualityAuto]
                                      : q == 1 ? en[tx::kQualityHigh]
                                      : q == 2 ? en[tx::kQualityBalanced]
                                               : en[tx::kQualityLowBandwidth];
        EXPECT_EQ(quality_name(en, q), want) << q;
    }
    EXPECT_EQ(session_peer_name(" ", 304552118), "304 552 118");
    EXPECT_EQ(session_peer_name("Ofis PC", 304552118), "Ofis PC");
}

TEST(PreviewSessions, GripLevels) {
    const Theme th = make_theme(true, false, nullptr, nullptr);
    struct Case {
        std::uint32_t ms;
        int bars;
        Rgba color;
        std::size_t text;
    };
    for (const Case& c :
         {Case{0, 4, th.ok, tx::kGripTight}, Case{40, 4, th.ok, tx::kGripTight},
          Case{41, 3, th.ok, tx::kGripGood}, Case{80, 3, th.ok, tx::kGripGood},
          Case{81, 2, th.warn, tx::kGripFair}, Case{150, 2, th.warn, tx::kGripFair},
          Case{151, 1, th.danger, tx::kGripWeak}, Case{300, 1, th.danger, tx::kGripWeak},
          Case{301, 0, th.danger, tx::kGripSlipping}}) {
        const Grip g = grip_level(th, c.ms);
        EXPECT_EQ(g.bars, c.bars) << c.ms;
        EXPECT_EQ(g.color, c.color) << c.ms;
        EXPECT_EQ(g.text, c.text) << c.ms;
    }
}

TEST(PreviewSessions, HubGeometry) {
    // One session: one row in the left column, 150 high.
    HubLayout one = hub_layout(1000, 1);
    EXPECT_EQ(one.height, 150);
    ASSERT_EQ(one.rects.size(), 1u);
    EXPECT_EQ(one.rects[0].min.x, 0);
    EXPECT_EQ(one.card_width, 435);  // floor((1000 - 130) / 2)
    // Nine: eight cards in four rows, the right column ending at the right edge.
    HubLayout nine = hub_layout(1000, 9);
    EXPECT_EQ(nine.cards, 8u);
    EXPECT_EQ(nine.height, 4 * 112 + 3 * 22);
    EXPECT_EQ(nine.rects[7].min, (Vec2{1000 - 435, 3 * 134}));
    EXPECT_EQ(nine.rects[7].max.x, 1000);
    EXPECT_EQ(hub_layout(200, 2).card_width, 160);  // never narrower

    // A lost session's arm stops short and hangs 14 lower.
    const Vec2 c{500, 200};
    const Rect card = Rect::from_min_size({565, 134}, {435, 112});
    const std::vector<Vec2> live = arm_points(c, card, true, 0, 1, 0);
    const std::vector<Vec2> lost = arm_points(c, card, true, 3, 1, 0);
    ASSERT_EQ(live.size(), 17u);
    EXPECT_EQ(live.front(), (Vec2{522, 200}));
    EXPECT_EQ(live.back(), (Vec2{571, 190}));
    EXPECT_FLOAT_EQ(lost.back().x, 522 + 49 * 0.55f);
    EXPECT_FLOAT_EQ(lost.back().y, 200 - 10 * 0.55f + 14);
}

TEST_F(SessionsPage, PreviewHubChipsAndRequest) {
    test::SceneApp s = scene("preview-nine");
    app::App& a = *s.app;
    test::PageFrames page;
    page.settle(a);
    // Nine chips (and "All" with the count), eight cards, a bar of 9 / 8 with every dot lit.
    for (const app::SessionEntry& e : a.sessions) EXPECT_TRUE(page.shows(e.peer_name));
    EXPECT_EQ(page.count_text(en[tx::kOpen]) + page.count_text(en[tx::kReachAgain]), 8u);
    EXPECT_TRUE(page.shows("9 / 8 arms in use"));
    std::size_t lit = 0;
    for (const Shape& sh : page.log)
        lit += sh.kind == Shape::Kind::Disc && sh.radius == 4 && sh.fill == rgb(0xFF7A59) &&
               sh.points[0].x < 250;  // the bar's dots, not the arms' ink
    EXPECT_EQ(lit, 8u);

    // A chip selects its session; "All" goes back to the hub.
    page.click_text(a, "Anne Dizüstü");
    EXPECT_EQ(a.selected_session, 1u);
    page.settle(a);
    page.click_text(a, en[tx::kAll]);
    EXPECT_FALSE(a.selected_session);

    // A card's button selects; a selection past the end returns to the hub.
    page.settle(a);
    page.click_text(a, en[tx::kReachAgain]);
    EXPECT_EQ(a.selected_session, 2u);
    a.selected_session = 40;
    page.settle(a);
    EXPECT_FALSE(a.selected_session);

    // "View" opens the consent dialog with the sample request, 30 s to answer.
    page.click_text(a, en[tx::kView]);
    ASSERT_TRUE(a.incoming);
    EXPECT_EQ(a.incoming->peer_name, "Talvik R.");
    EXPECT_EQ(a.incoming->peer_id, 560114392u);
    EXPECT_EQ(a.incoming->timeout, 30.0);
    EXPECT_EQ(a.incoming->first_shown, -1.0);
    EXPECT_EQ(a.incoming->sid, 0u);
    EXPECT_EQ(a.incoming->view_only, 1);
    EXPECT_FALSE(a.incoming->note);

    // An empty list shows only the empty state.
    a.sessions.clear();
    page.settle(a);
    EXPECT_TRUE(page.shows(en[tx::kNoOpenSessions]));
    EXPECT_FALSE(page.shows(en[tx::kAll]));
}

TEST_F(SessionsPage, PreviewLiveToolbarAndStatusRow) {
    test::SceneApp s = scene("preview-live");
    app::App& a = *s.app;
    test::PageFrames page;
    page.settle(a);
    EXPECT_TRUE(page.shows("Grip: tight"));
    EXPECT_TRUE(page.shows("24 ms"));
    EXPECT_TRUE(page.shows("Ofis PC \xC2\xB7 you have control"));
    EXPECT_TRUE(page.shows("Inked (encrypted)"));
    EXPECT_TRUE(page.shows("Quality: Auto"));
    EXPECT_FALSE(page.shows(en[tx::kViewOnlyBadge]));

    // Save and Ctrl+Alt+Del: a toast each, nothing else.
    page.click_text(a, en[tx::kSave]);
    page.click_text(a, "Ctrl+Alt+Del");
    ASSERT_EQ(a.toasts.size(), 2u);
    EXPECT_EQ(a.toasts[1].text, en[tx::kNotAvailableYet]);
    EXPECT_EQ(a.toasts[1].kind, app::ToastKind::Info);
    EXPECT_FALSE(a.confirm);

    // Pull back asks first.
    page.click_text(a, en[tx::kPullBack]);
    ASSERT_TRUE(a.confirm);
    EXPECT_TRUE(std::holds_alternative<app::confirm::EndSession>(a.confirm->action));
    a.confirm.reset();

    // Files and Chat switch pages.
    page.click_text(a, en[tx::kFilesButton]);
    EXPECT_EQ(a.page, Page::Transfer);
    a.page = Page::Sessions;
    a.quality = 9;
    page.settle(a);
    EXPECT_TRUE(page.shows("Quality: Low bandwidth"));
    page.click_text(a, en[tx::kChatButton]);
    EXPECT_EQ(a.page, Page::Chat);

    // A view-only session shows the badge; a narrow row keeps its first texts only.
    a.page = Page::Sessions;
    a.selected_session = 1;
    test::PageFrames narrow(640, 600);
    narrow.settle(a);
    EXPECT_TRUE(narrow.shows(en[tx::kViewOnlyBadge]));
    EXPECT_TRUE(narrow.shows("Grip: good"));
    EXPECT_FALSE(narrow.shows("60 fps"));
    EXPECT_FALSE(narrow.shows("Inked (encrypted)"));
}

TEST_F(SessionsPage, PreviewTryNowCountsAttempts) {
    test::SceneApp s = scene("preview-lost");
    app::App& a = *s.app;
    test::PageFrames page;
    page.settle(a);
    EXPECT_TRUE(page.shows("Sunucu-02 \xE2\x80\x94 the connection was lost."));
    page.click_text(a, en[tx::kTryNow]);
    EXPECT_EQ(a.sessions[3].state, 2);
    EXPECT_EQ(a.sessions[3].attempt, 1);
    EXPECT_EQ(a.sessions[3].max_attempts, 5);
    for (int i = 0; i < 6; ++i) {
        page.settle(a);
        page.click_text(a, en[tx::kTryNow]);
    }
    EXPECT_EQ(a.sessions[3].attempt, 5);
    page.settle(a);
    EXPECT_TRUE(
        page.shows("(attempt\xC2\xA0"
                   "5/5)"));
    EXPECT_EQ(a.toasts.back().text, en[tx::kTryingToRegrip]);
    page.click_text(a, en[tx::kCloseSession]);
    ASSERT_TRUE(a.confirm);
    EXPECT_EQ(std::get<app::confirm::EndSession>(a.confirm->action).index, 3u);

    // The Turkish line wraps in a small window, never inside "(deneme 2/5)".
    test::SceneApp tr = scene("preview-regrip", Lang::Tr);
    test::PageFrames small(960, 600);
    small.settle(*tr.app);
    EXPECT_TRUE(
        small.shows("(deneme\xC2\xA0"
                    "2/5)"));
    for (const Shape& sh : small.log)
        if (sh.kind == Shape::Kind::Text) {
            EXPECT_FALSE(sh.text.ends_with("(deneme")) << sh.text;
        }
}

TEST_F(SessionsPage, PreviewArmsShowTheGrip) {
    test::SceneApp s = scene("preview-hub");
    app::App& a = *s.app;
    a.sessions.resize(1);
    test::PageFrames page;
    constexpr Rgba kInk = rgb(0xFF7A59);
    // Dots of the ink colour right of the bar's: the mascot's (the same in each state)
    // and the arm's.
    auto ink_dots = [&](Rgba c) {
        std::size_t n = 0;
        for (const Shape& sh : page.log)
            n += sh.kind == Shape::Kind::Disc && sh.fill == c && sh.points[0].x > 250;
        return n;
    };
    page.settle(a);
    const std::size_t live = ink_dots(kInk);
    EXPECT_GT(live, 0u);
    a.sessions[0].state = 2;  // regripping: dotted
    page.settle(a);
    EXPECT_GT(ink_dots(kInk), 0u);
    EXPECT_LT(ink_dots(kInk), live);
    a.sessions[0].state = 3;  // lost: faded
    page.settle(a);
    EXPECT_LT(ink_dots(kInk), live);
    EXPECT_GT(ink_dots(blend_color(kInk, page.th.bg, 0.35f)), 0u);
}

namespace {

// A viewer session as the network thread opens it on a real App, with frames received: the
// page hosts the remote view, and what the view captures goes out with the view slot's sid.
class LiveSession : public test::AppTest {
  public:
    void SetUp() override {
        AppTest::SetUp();
        make();
        app->lang = Lang::En;
    }
    void open(bool control) {
        app::PendingConnect pc;
        pc.peer_name = "Ofis PC";
        pc.peer_id = 918203441;
        app->outgoing = pc;
        event(ev::SessionStarted{9, false, control, 640, 360});
        app::app_logic(*app, gui);
        app->page = Page::Sessions;
        ev::FrameReady e;
        e.sid = 9;
        e.frame.width = 640;
        e.frame.height = 360;
        DecodedTile t;
        t.w = 640;
        t.h = 360;
        t.rgba = test::test_screen(640, 360).pixels;
        e.frame.tiles.push_back(std::move(t));
        app::apply_frame(app->net->viewer, e, textures, page.o.time,
                         std::chrono::steady_clock::now(), {});
        sent();
    }
    // The view: the largest rectangle with its corner radius.
    Rect view() const {
        Rect best;
        for (const Shape& sh : page.log)
            if (sh.kind == Shape::Kind::Rect && sh.rounding == Rounding::same(12) &&
                sh.rect.height() > best.height())
                best = sh.rect;
        return best;
    }
    // Moves, presses and releases inside the view; the sids of the input items sent.
    std::vector<std::uint32_t> poke() {
        page.settle(*app);
        const Rect v = view();
        page.o.move_to(v.center() + Vec2{-30, 10});
        page.frame(*app);
        page.click(*app, v.center());
        std::vector<std::uint32_t> sids;
        for (NetCmd& c : sent())
            if (auto* in = std::get_if<cmd::RemoteInput>(&c)) sids.push_back(in->sid);
        return sids;
    }

    test::PageFrames page;
    std::shared_ptr<test::OffscreenTextures> textures =
        std::make_shared<test::OffscreenTextures>(page.o);
};

}  // namespace

TEST_F(LiveSession, TheViewShowsTheFrameAndSendsInputOnlyWhileInControl) {
    const Texts& en = texts_en();
    open(true);
    page.settle(*app);
    EXPECT_FALSE(page.shows(en[tx::kWaitingForFirstFrame]));
    bool picture = false;
    for (const Shape& sh : page.log)
        picture |= sh.kind == Shape::Kind::Image && view().contains(sh.rect.center());
    EXPECT_TRUE(picture);
    EXPECT_TRUE(page.shows(en[tx::kClickToUseKeyboard]));
    EXPECT_TRUE(
        page.shows("640\xC3\x97"
                   "360"));

    const std::vector<std::uint32_t> sids = poke();
    ASSERT_FALSE(sids.empty());
    for (const std::uint32_t sid : sids) EXPECT_EQ(sid, 9u);
    // The view has the keyboard now: the hint is gone.
    page.settle(*app);
    EXPECT_FALSE(page.shows(en[tx::kClickToUseKeyboard]));

    // A dialog open over the page holds the input back.
    app->confirm = app::ConfirmDialog{};
    EXPECT_TRUE(poke().empty());
    app->confirm.reset();

    // A session that only views sends nothing.
    app->net->view_slot->control = 0;
    EXPECT_TRUE(poke().empty());
    EXPECT_TRUE(page.shows(en[tx::kViewOnlyNoInput]));
}
