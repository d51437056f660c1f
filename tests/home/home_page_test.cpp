// The Home page's layout split and tips, and the "Your arm" card, on headless frames.
#include "home_fixture.h"

using namespace tavro;
using namespace tavro::test;
using namespace tavro::ui;

namespace {

// The rows pin a cycle of six tips, entries 292 to 297, with a 0.4 s linear fade at both ends of a
// tip's 6 s. At 5.9 there is 0.1 s left, so alpha is 0.1 / 0.4 * 255 = 63.75, cut to 63. Time 36
// wraps to the first tip, and negative or NaN times count as 0. An all-ones count of 32 or 64 bits
// leaves 3 modulo 6, hence 295 for 1e300.
TEST(HomeTips, RotateEverySixSecondsAndFadeAtTheirEdges) {
    struct Row {
        double t;
        bool reduce;
        std::size_t entry;
        int alpha;
    } rows[] = {
        {0.0, false, 292, 0},    {0.2, false, 292, 127},        {0.4, false, 292, 255},
        {5.9, false, 292, 63},   {6.0, false, 293, 0},          {35.99, false, 297, 6},
        {36.0, false, 292, 0},   {-5.0, false, 292, 0},         {5.9, true, 292, 255},
        {1e300, false, 295, -1}, {std::nan(""), false, 292, 0},  // the count saturates
    };
    for (const Row& r : rows) {
        const TipShown tip = tip_at(r.t, r.reduce);
        EXPECT_EQ(tip.entry, r.entry) << r.t;
        // An alpha of -1 marks a row whose opacity is left unchecked.
        if (r.alpha >= 0) {
            EXPECT_EQ(tip.alpha, r.alpha) << r.t;
        }
    }
}

class HomeLayout : public HomeTest {};

TEST_F(HomeLayout, TopCardsStackBelow920AndStandSideBySideFrom920) {
    real();
    app->lang = Lang::En;
    window(1400, 1600);
    EXPECT_EQ(home_column_width(920), 385);
    for (float w : {919.9f, 920.0f, 1156.0f}) {
        // The log is cleared at the start of a frame, so the positions below come from the last of
        // the three.
        for (int i = 0; i < 3; ++i) draw_page(w);
        const auto yours = text_rect("Your arm"), connect = text_rect("Connect to someone");
        ASSERT_TRUE(yours && connect) << w;
        if (w < 920) {
            EXPECT_EQ(connect->min.x, yours->min.x) << w;
            EXPECT_GE(connect->min.y, yours->min.y + kTopCardHeight) << w;
        } else {
            // The page starts at x = 20 and the second card sits flush with its right edge, its
            // title 19 inside. At 920 that is 20 + 920 - 385 + 19 = 574.
            EXPECT_EQ(connect->min.x, 20 + w - home_column_width(w) + 19) << w;
            EXPECT_EQ(connect->min.y, yours->min.y) << w;
        }
        // Whatever the cards hold, the recents card starts below both of them.
        const auto note = text_rect(
            "The connection is end-to-end encrypted; servers cannot see "
            "the content.");
        const auto recents = text_rect("Recent connections");
        ASSERT_TRUE(recents) << w;
        // The note counts when one text shape holds exactly this sentence; without it there is no
        // edge to measure from.
        if (note) {
            EXPECT_GT(recents->min.y, note->max.y + 12) << w;
        }
    }
}

TEST_F(HomeLayout, TheBandGrowsWithACardTallerThanPlanned) {
    real(false);
    app->lang = Lang::En;
    app->net->relay = {RelayState::Offline, std::string(1200, 'x')};  // wraps over many rows
    window(1400, 1600);
    for (int i = 0; i < 4; ++i) draw_page(920);
    const auto toggle = text_rect("Allow reaching this PC while you're away");
    const auto recents = text_rect("Recent connections");
    ASSERT_TRUE(toggle && recents);
    // The heading must clear the toggle's row by more than the 12 gap and the 19 title inset
    // together, which fails if the band keeps its planned height and the long reason pushes the
    // toggle down.
    EXPECT_GT(recents->min.y, toggle->max.y + 12 + 19);
}

TEST_F(HomeLayout, TipsStripAsksForFramesUnlessMotionIsReducedOrTipsAreOff) {
    real();
    app->lang = Lang::En;
    // With a step of 0 the three draws share one moment, 0.1 s before the first tip gives way, so
    // differences between them come from the flags alone.
    ui().time = 5.9;
    ui().step = 0;
    draw();
    EXPECT_TRUE(shows("Tip from Tulpo"));
    EXPECT_TRUE(shows("Refresh the password after every session so no suction marks remain."));
    ASSERT_TRUE(ui().tk.repaint_after());
    EXPECT_DOUBLE_EQ(*ui().tk.repaint_after(), 0.06);
    reduce = true;
    draw();
    // This looks at the whole frame's request, so nothing else on the idle page may ask for a
    // timed repaint either.
    EXPECT_FALSE(ui().tk.repaint_after());
    reduce = false;
    app->show_tips = false;
    draw();
    EXPECT_FALSE(shows("Tip from Tulpo"));
    EXPECT_FALSE(ui().tk.repaint_after());
}

class ThisComputer : public HomeTest {
  public:
    // Finds the ID by its font, since its text changes between placeholder and number. The box
    // starts 8 left of and 6 above the text corner, which puts its centre 142 right of and 17
    // below that corner. Empty until a frame has been drawn.
    std::optional<Rect> id_box() const {
        for (const Shape& s : log)
            if (s.kind == Shape::Kind::Text && s.font == monospace(34))
                return Rect::from_min_size(s.points[0] - Vec2{8, 6}, {300, 46});
        return std::nullopt;
    }
    // The pointer leads into the log and is dead once another frame is drawn, so read it before
    // calling frames().
    const Shape* text_shape(std::string_view t) const {
        auto v = texts(t);
        return v.empty() ? nullptr : v.front();
    }
};

TEST_F(ThisComputer, TheIdCopiesItsGroupedFormOnceTheRelayGaveOne) {
    real(false);
    app->lang = Lang::En;
    app->own_id.reset();
    frames(2);
    const Shape* none = text_shape(kNoId);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->fill, theme().text_muted);
    // A known clipboard value makes an unwanted copy of the placeholder visible.
    set_clipboard("before");
    click(id_box()->center());
    frames(2);
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(app->toasts.empty());

    // The relay state stays as it was; the ID alone switches the box from muted placeholder to
    // copyable number.
    app->own_id = 482913775;
    frames(2);
    ASSERT_TRUE(text_shape("482 913 775"));
    click(id_box()->center());
    frames(2);
    EXPECT_EQ(clipboard(), "482 913 775");
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->toasts[0].text, "Copied");
    EXPECT_EQ(app->toasts[0].kind, app::ToastKind::Success);
}

TEST_F(ThisComputer, PasswordIsMaskedUntilShownAndRefreshRenewsItInRealModeOnly) {
    real();
    app->lang = Lang::En;
    app->otp = "123-456";
    frames(2);
    EXPECT_TRUE(shows(kPasswordMask));
    EXPECT_FALSE(shows("123-456"));
    app->otp = "9";  // whatever the password, seven bullets
    frames(1);
    EXPECT_TRUE(shows(kPasswordMask));
    app->otp = "123-456";
    app->otp_shown = true;
    frames(1);
    EXPECT_TRUE(shows("123-456"));

    const auto refresh = text_rect("Refresh");
    ASSERT_TRUE(refresh);
    // text_rect is 1 wide, so its centre lies on the left edge of the label, which is still inside
    // the button.
    click(refresh->center());
    frames(2);
    EXPECT_NE(app->otp, "123-456");
    // real() has already drained the start-up commands, so what is left here comes from the
    // refresh.
    const auto set = of_kind<cmd::SetPassword>(sent());
    ASSERT_EQ(set.size(), 1u);
    // The network side must get the very password the card now holds, or callers typing what they
    // see would be refused.
    EXPECT_EQ(set[0].text, app->otp);
}

TEST_F(ThisComputer, RefreshInPreviewLeavesThePassword) {
    preview();
    app->lang = Lang::En;
    app->otp = "123-456";
    frames(2);
    // The same click and frame count as in real mode, so an unchanged password means the button
    // did nothing.
    click(text_rect("Refresh")->center());
    frames(2);
    EXPECT_EQ(app->otp, "123-456");
}

TEST_F(ThisComputer, RelayLinesShowAboveThePasswordInRealModeOnly) {
    real(false);
    app->lang = Lang::En;
    frames(2);
    EXPECT_TRUE(shows("Connecting to the server…"));
    app->net->relay = {RelayState::Offline, "dns: no such host relay.example"};
    // One frame is enough because the card reads the relay state afresh while drawing.
    frames(1);
    const auto warn = text_rect("Server unreachable; retrying.");
    const auto reason = text_rect("dns: no such host relay.example");
    const auto otp = text_rect("One-time password");
    ASSERT_TRUE(warn && reason && otp);
    EXPECT_LT(warn->min.y, reason->min.y);
    EXPECT_LT(reason->min.y, otp->min.y);
    EXPECT_EQ(texts("Server unreachable; retrying.")[0]->fill, theme().warn);
    app->net->relay = {RelayState::Online, "123456789"};
    frames(1);
    EXPECT_FALSE(shows("Server unreachable; retrying."));
    EXPECT_FALSE(shows("Connecting to the server…"));
}

TEST_F(ThisComputer, PermanentAccessIsASoonSwitchInRealModeAndASettingInPreview) {
    real();
    app->lang = Lang::En;
    frames(2);
    ASSERT_TRUE(shows("Permanent access · soon"));
    const auto sw = rect_sized(42, 24);
    ASSERT_TRUE(sw);
    // rect_sized returns a copy, so the switch's place outlives the frames that clear the log.
    const Vec2 knob = sw->center();
    for (int i = 0; i < 2; ++i) {
        click(knob);
        frames(2);
    }
    EXPECT_FALSE(app->permanent_access);
    // Both clicks must answer with a toast of their own; a repeated message is not merged into the
    // first.
    ASSERT_EQ(app->toasts.size(), 2u);
    EXPECT_EQ(app->toasts[1].text, "Not available in this version yet.");
    EXPECT_EQ(app->toasts[1].kind, app::ToastKind::Info);
    for (const Shape& s : log)  // the switch never shows as on
        if (s.kind == Shape::Kind::Rect && s.rect == *sw) {
            EXPECT_NE(s.fill, theme().accent);
        }
}

TEST_F(ThisComputer, PermanentAccessInPreviewIsTheSetting) {
    preview();
    app->lang = Lang::En;
    frames(2);
    // The match is on the whole text, so a label still ending in "· soon" would fail here.
    ASSERT_TRUE(shows("Permanent access"));
    click(rect_sized(42, 24)->center());
    frames(2);
    EXPECT_TRUE(app->permanent_access);
    EXPECT_TRUE(app->toasts.empty());
}

}  // namespace
