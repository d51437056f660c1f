// The remote view on headless frames with synthetic input: the fit and the letterbox,
// the cursor overlay, the items sent for moves, buttons, wheel and keys, the focus and
// capture rules, and the release of everything held on every way the view stops.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>

#include "app/texts.h"
#include "remote_fixture.h"
#include "tests/ui/ui_print.h"
#include "ui/remote/remote_input.h"
#include "ui/toolkit/area.h"

using namespace tavro;
using namespace tavro::ui;
using Strings = std::vector<std::string>;

namespace {

using test::RemoteViewTest;

// 1600 x 900 in the 1280 x 800 window: 1280 x 720 from y = 40.
const Rect kFull{{0, 40}, {1280, 760}};
const Vec2 kMid{640, 400};

}  // namespace

TEST(RemoteFit, KeepsTheAspectAndCentres) {
    struct Row {
        Rect box;
        std::uint32_t w, h;
        Rect want;
    };
    const Row rows[] = {
        {{{0, 0}, {800, 800}}, 1920, 1080, {{0, 175}, {800, 625}}},     // bars above and below
        {{{0, 0}, {1280, 800}}, 1080, 1920, {{415, 0}, {865, 800}}},    // bars left and right
        {{{10, 20}, {330, 200}}, 32, 18, {{10, 20}, {330, 200}}},       // scaled up exactly
        {{{0, 0}, {800, 800}}, 0, 0, {{400, 400}, {400, 400}}},         // no frame size
        {{{0, 0}, {800, 0}}, 1920, 1080, {{400, 0}, {400, 0}}},         // no box height
        {{{0, 0}, {-5, 100}}, 1920, 1080, {{-2.5f, 50}, {-2.5f, 50}}},  // negative width
    };
    for (const Row& r : rows) EXPECT_EQ(fit_frame(r.box, r.w, r.h), r.want);
}

TEST(RemoteInputMath, PositionsAndWheelAmounts) {
    const Rect f{{100, 50}, {300, 150}};
    struct Pos {
        Vec2 p;
        Rect f;
        std::uint16_t x, y;
    };
    const Pos pos[] = {
        {{300, 150}, f, 65535, 65535},                  // right and bottom edges
        {{100, 50}, f, 0, 0},                           // left and top edges
        {{200, 100}, f, 32768, 32768},                  // half rounds away from zero
        {{-40, 900}, f, 0, 65535},                      // outside: clamped
        {{120, 60}, {{100, 50}, {100, 150}}, 0, 6554},  // zero width: x is always 0
    };
    for (const Pos& r : pos) {
        const auto m = normalize_position(r.p, r.f);
        EXPECT_EQ(m.x, r.x) << r.p.x;
        EXPECT_EQ(m.y, r.y) << r.p.y;
    }
    struct Wheel {
        WheelUnit unit;
        Vec2 delta;
        std::optional<std::pair<int, int>> want;
    };
    const Wheel wheels[] = {
        {WheelUnit::Line, {0, -1}, std::pair{0, -120}},  // one notch down
        {WheelUnit::Line, {1, 0}, std::pair{-120, 0}},   // the toolkit's +x is left
        {WheelUnit::Page, {0, 1}, std::pair{0, 360}},
        {WheelUnit::Point, {0, 50}, std::pair{0, 120}},
        {WheelUnit::Point, {0.1f, 0.1f}, std::nullopt},  // rounds to nothing
        {WheelUnit::Line, {-1e6f, 1e6f}, std::pair{32767, 32767}},
        {WheelUnit::Line, {1e6f, -1e6f}, std::pair{-32767, -32767}},
        {WheelUnit::Line, {NAN, 1}, std::pair{0, 120}},
    };
    for (const Wheel& w : wheels) {
        const auto got = wheel_item(WheelEvent{w.unit, w.delta, {}});
        ASSERT_EQ(got.has_value(), w.want.has_value()) << w.delta.x << "," << w.delta.y;
        if (got) {
            EXPECT_EQ(std::pair(int(got->dx), int(got->dy)), *w.want);
        }
    }
}

TEST_F(RemoteViewTest, PicturePlaceholderAndStaleChip) {
    // Before the first frame: black, the placeholder, nothing captured even in control.
    o.move_to(kMid);
    o.press(kMid);
    full();
    EXPECT_TRUE(shows_text("Waiting for the first frame"));
    EXPECT_TRUE(shapes(Shape::Kind::Image).empty());
    EXPECT_EQ(shapes(Shape::Kind::Rect).at(0)->fill, kBlack);
    o.key(Key::A, true);
    full();
    EXPECT_EQ(inputs(), Strings{});

    give_frame(1600, 900, o.time);
    full();
    ASSERT_EQ(shapes(Shape::Kind::Image).size(), 1u);
    EXPECT_EQ(shapes(Shape::Kind::Image)[0]->rect, kFull);
    EXPECT_FALSE(shows_text("Waiting for the first frame"));
    EXPECT_FALSE(shows_text("Suction slipping"));

    o.time = viewer().last_frame_time + 4.9;
    full();
    EXPECT_FALSE(shows_text("Suction slipping"));
    o.time = viewer().last_frame_time + 5.0;
    full();
    EXPECT_TRUE(shows_text("Suction slipping"));
    give_frame(1600, 900, o.time);
    full();
    EXPECT_FALSE(shows_text("Suction slipping"));

    // A frame of no size paints no picture, and no placeholder either.
    viewer().width = viewer().height = 0;
    full();
    EXPECT_TRUE(shapes(Shape::Kind::Image).empty());
    EXPECT_FALSE(shows_text("Waiting for the first frame"));
}

TEST_F(RemoteViewTest, EmbeddedViewFitsInsideItsFrameAndInvitesAClick) {
    give_frame(900, 1400, o.time);  // taller than the view: bars left and right
    embedded();
    const auto rects = shapes(Shape::Kind::Rect);
    ASSERT_GE(rects.size(), 2u);
    const Rect view = rects[0]->rect;
    EXPECT_EQ(view.min.x, 0);
    EXPECT_EQ(view.width(), 1280);
    EXPECT_EQ(view.height(), 800 - view.min.y - 46);
    EXPECT_EQ(rects[0]->rounding, Rounding::same(12));
    EXPECT_EQ(rects[0]->fill, blend_color(theme.bg, kBlack, 0.45f));
    EXPECT_EQ(rects[1]->stroke.width, 1);
    EXPECT_EQ(rects[1]->stroke.color, theme.border);
    ASSERT_EQ(shapes(Shape::Kind::Image).size(), 1u);
    EXPECT_EQ(shapes(Shape::Kind::Image)[0]->rect, fit_frame(view.shrink(2), 900, 1400));
    EXPECT_TRUE(shows_text("Click the view to use the keyboard"));

    o.move_to(view.center());
    o.press(view.center());
    embedded();
    embedded();
    EXPECT_FALSE(shows_text("Click the view to use the keyboard"));

    // A view-only session never invites it; in a short window the view keeps 180 points.
    embedded(false);
    EXPECT_FALSE(shows_text("Click the view to use the keyboard"));
    draw([&](Ui& u) {
        u.add_space(700);
        embedded_remote_view(*app, gui, u, theme, true, false, u.tk().time(), kSid);
    });
    EXPECT_EQ(shapes(Shape::Kind::Rect).at(0)->rect.height(), 180);
}

TEST_F(RemoteViewTest, MovesAreOnePerFrameRateLimitedAndNeverLost) {
    give_frame(1600, 900, o.time);
    full();  // a new window is hovered from its second frame on
    o.step = 0.01;
    const Step steps[] = {
        // Two positions in one frame: only where the pointer ends counts.
        {[&] {
             o.move_to({100, 100});
             o.move_to(kMid);
         },
         {"move 32768,32768"}},
        // 10 ms after the last move: held, and sent in a later frame even from outside.
        {[&] {
             o.move_to({960, 400});
         },
         {}},
        {[&] {
             o.move_to({960, 10});
         },
         {"move 49151,32768"}},
        {[] {}, {}},
        // Back at the position last sent: nothing is repeated, nothing stays pending.
        {[&] {
             o.move_to({960, 400});
         },
         {}},
        {[&] {
             o.move_to({320, 400});
             o.step = 0.005;
         },
         {"move 16384,32768"}},
        // Held, replaced by a newer position, and sent once 1/60 s has passed, after the
        // pointer has left the window.
        {[&] {
             o.move_to({1280, 760});
         },
         {}},
        {[&] {
             o.move_to({1000, 760});
         },
         {}},
        {[&] { o.input.push(PointerGone{}); }, {}},
        {[] {}, {"move 51199,65535"}},
        {[] {}, {}},
    };
    run_full_view(steps, false);
}

TEST_F(RemoteViewTest, ButtonsWheelAndTheirPositions) {
    give_frame(1600, 900, o.time);
    const Step steps[] = {
        // A press in the letterbox sends nothing, and its release is dropped too.
        {[&] {
             o.press({640, 20});
         },
         {}},
        {[&] {
             o.release({640, 20});
         },
         {}},
        // A press inside moves the host's pointer there first; a click at the position
        // last sent is the button alone.
        {[&] { o.press(kMid, PointerButton::Secondary); }, {"move 32768,32768", "button 1 down"}},
        {[&] { o.release(kMid, PointerButton::Secondary); }, {"button 1 up"}},
        // Drag out of the picture: the release goes with a move to the clamped edge.
        {[&] {
             o.press({0, 40});
         },
         {"move 0,0", "button 0 down"}},
        {[&] {
             o.move_to({640, 790});
         },
         {}},
        {[&] {
             o.release({640, 790});
         },
         {"move 32768,65535", "button 0 up"}},
        // Extra buttons are never sent.
        {[&] { o.press(kMid, PointerButton::Extra1); }, {"move 32768,32768"}},
        {[&] { o.release(kMid, PointerButton::Extra1); }, {}},
        // The wheel only over the picture.
        {[&] {
             o.input.push(WheelEvent{WheelUnit::Line, {0, -1}, {}});
         },
         {"wheel 0,-120"}},
        {[&] {
             o.input.push(WheelEvent{WheelUnit::Line, {1, 0}, {}});
         },
         {"wheel -120,0"}},
        {[&] {
             o.input.push(WheelEvent{WheelUnit::Point, {0.1f, 0.1f}, {}});
         },
         {}},
        {[&] {
             o.move_to({640, 20});
             o.input.push(WheelEvent{WheelUnit::Line, {0, 1}, {}});
         },
         {}},
    };
    run_full_view(steps, true);  // a press and its release never share a frame
}

TEST_F(RemoteViewTest, KeysAsScanCodesWhileTheViewHasTheKeyboard) {
    give_frame(1600, 900, o.time);
    full();
    const Step steps[] = {
        {[&] {
             o.key(Key::LeftShift, true);
             o.key(Key::A, true);
             o.key(Key::A, false);
             o.key(Key::LeftShift, false);
         },
         {"key 0x2A down", "key 0x1E down", "key 0x1E up", "key 0x2A up"}},
        {[&] { o.tap_key(Key::RightCtrl); }, {"key 0x1D ext down", "key 0x1D ext up"}},
        {[&] { o.tap_key(Key::RightAlt); }, {"key 0x38 ext down", "key 0x38 ext up"}},
        {[&] {
             o.tap_key(Key::F13);
             o.tap_key(Key::Pause);
         },
         {}},
        // Auto-repeat downs go as downs.
        {[&] {
             o.input.push(KeyEvent{Key::B, Key::B, true, false, {}});
             o.input.push(KeyEvent{Key::B, Key::B, true, true, {}});
         },
         {"key 0x30 down", "key 0x30 down"}},
        {[&] { o.key(Key::B, false); }, {"key 0x30 up"}},
        // The physical key, else the logical one.
        {[&] {
             o.input.push(KeyEvent{Key::Plus, Key::Other, true, false, {}});
         },
         {"key 0x4E down"}},
        {[&] {
             o.input.push(KeyEvent{Key::Z, Key::Y, true, false, {}});
         },
         {"key 0x15 down"}},
        // Copy, cut and paste are their letters going down; the key-up comes on its own.
        {[&] { o.input.push(CopyEvent{}); }, {"key 0x2E down"}},
        {[&] { o.key(Key::C, false); }, {"key 0x2E up"}},
        {[&] {
             o.input.push(CutEvent{});
             o.input.push(PasteEvent{"not used"});
         },
         {"key 0x2D down", "key 0x2F down"}},
        // Tab, the arrows and Escape reach the host and leave the focus where it is.
        {[&] {
             o.tap_key(Key::Tab);
             o.tap_key(Key::Escape);
         },
         {"key 0x0F down", "key 0x0F up", "key 0x01 down", "key 0x01 up"}},
        {[&] { o.tap_key(Key::ArrowUp); }, {"key 0x48 ext down", "key 0x48 ext up"}},
    };
    run_full_view(steps, true);
    // What was never released goes up with the next release: Plus, Y, X and V.
    o.input.push(WindowFocusEvent{false});
    full();
    EXPECT_EQ(inputs(), (Strings{"key 0x15 up", "key 0x2D up", "key 0x2F up", "key 0x4E up"}));
}

TEST_F(RemoteViewTest, TheFocusedViewKeepsItsKeysFromTheRestOfTheWindow) {
    give_frame(1600, 900, o.time);
    full();
    o.key(Key::A, true);
    full();
    EXPECT_TRUE(o.tk.focus.locked());
    EXPECT_FALSE(o.tk.text_input_rect);
    o.key(Key::Backspace, true);
    full();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[static_cast<int>(Key::A)]);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[static_cast<int>(Key::Backspace)]);
    EXPECT_EQ(inputs(), (Strings{"key 0x1E down", "key 0x0E down"}));

    // A view-only session takes no keys: the window keeps them.
    o.key(Key::A, false);
    o.key(Key::Backspace, false);
    o.tk.focus.clear();
    full(false);
    o.key(Key::Backspace, true);
    full(false);
    full(false);
    EXPECT_FALSE(o.tk.focus.locked());
    EXPECT_NE(o.tk.focus.focused(), hash_id(0, "tavro_remote_screen"));
    EXPECT_TRUE(ImGui::GetIO().KeysDown[static_cast<int>(Key::Backspace)]);
}

TEST_F(RemoteViewTest, EmbeddedViewTakesTheKeyboardOnAClickAndTheMouseAlways) {
    give_frame(1600, 900, o.time);
    embedded();
    const Rect frame = shapes(Shape::Kind::Image).at(0)->rect;
    const Vec2 c = frame.center();
    // Keys before a click stay local; the mouse over the picture is sent anyway.
    o.move_to(c);
    o.tap_key(Key::K);
    settle(true);
    EXPECT_EQ(inputs(), Strings{"move 32768,32768"});
    o.press(c);
    o.release(c);
    o.tap_key(Key::K);
    settle(true);
    EXPECT_EQ(inputs(), (Strings{"button 0 down", "button 0 up", "key 0x25 down", "key 0x25 up"}));
    // Escape and Tab go to the host and leave the keyboard with the view.
    o.tap_key(Key::Escape);
    o.tap_key(Key::Tab);
    o.tap_key(Key::K);
    settle(true);
    EXPECT_EQ(inputs(), (Strings{"key 0x01 down", "key 0x01 up", "key 0x0F down", "key 0x0F up",
                                 "key 0x25 down", "key 0x25 up"}));
    EXPECT_EQ(o.tk.focus.focused(), hash_id(0, "tavro_remote_view"));
}

TEST_F(RemoteViewTest, ViewOnlyAndBlockedCaptureSendNothingButReleases) {
    give_frame(1600, 900, o.time);
    give_cursor(0, 0);
    // View-only: the host's cursor where the host has it, no input, no focus.
    o.move_to(kMid);
    o.press(kMid);
    o.key(Key::A, true);
    full(false);
    full(false);
    EXPECT_EQ(inputs(), Strings{});
    EXPECT_NE(o.tk.focus.focused(), hash_id(0, "tavro_remote_screen"));
    ASSERT_EQ(shapes(Shape::Kind::Image).size(), 2u);
    EXPECT_EQ(shapes(Shape::Kind::Image)[1]->rect.min, kFull.min);
    o.release(kMid);
    o.key(Key::A, false);
    full(false);

    // In control, a dialog opening releases what is held and stops the focus request.
    o.key(Key::LeftShift, true);
    o.press(kMid);
    full();
    EXPECT_EQ(inputs(), (Strings{"key 0x2A down", "move 32768,32768", "button 0 down"}));
    o.tk.focus.clear();  // as the dialog's own controls would take it
    o.key(Key::Q, true);
    full(true, true);
    EXPECT_EQ(inputs(), (Strings{"key 0x2A up", "button 0 up"}));
    EXPECT_NE(o.tk.focus.focused(), hash_id(0, "tavro_remote_screen"));
    o.move_to({700, 420});
    full(true, true);
    EXPECT_EQ(inputs(), Strings{});
}

TEST_F(RemoteViewTest, WindowLosingFocusReleasesShiftThenTheButtonAndNothingElse) {
    give_frame(1600, 900, o.time);
    full();
    o.move_to(kMid);
    o.key(Key::LeftShift, true);
    o.press(kMid);
    full();
    EXPECT_EQ(inputs(), (Strings{"key 0x2A down", "move 32768,32768", "button 0 down"}));
    o.input.push(WindowFocusEvent{false});
    o.move_to({700, 420});
    o.key(Key::D, true);
    full();
    EXPECT_EQ(inputs(), (Strings{"key 0x2A up", "button 0 up"}));
    o.release(kMid);
    full();
    EXPECT_EQ(inputs(), Strings{});
    // Back in focus, capture starts afresh.
    o.input.push(WindowFocusEvent{true});
    full();
    EXPECT_EQ(inputs(), Strings{"move 32768,32768"});
}

// Each way the view stops being drawn with control releases, at that moment, what the
// host holds because of it: here Shift and the secondary button.
struct WayOut {
    const char* name;
    bool full_view;  // held in remote-screen-only mode, else on the Sessions page
    void (*out)(RemoteViewTest&);
    std::vector<std::string> want;
};

const WayOut kWaysOut[] = {
    {"PageChange",
     false,
     [](RemoteViewTest& t) {
         t.app->page = Page::Chat;
         t.frame();
         EXPECT_FALSE(t.viewer().had_focus);  // keyboard zoom comes back to the window
     },
     {"key 0x2A up", "button 1 up"}},
    // The host released with its session; nothing of the old one is kept for a new one.
    {"SessionEnd",
     false,
     [](RemoteViewTest& t) {
         t.event(ev::SessionEnded{RemoteViewTest::kSid, EndReason::PeerEnded});
         t.frame();
     },
     {}},
    {"WindowLosesFocus",
     false,
     [](RemoteViewTest& t) {
         t.o.input.push(WindowFocusEvent{false});
         t.embedded();
     },
     {"key 0x2A up", "button 1 up"}},
    {"WindowMinimisedWithoutAFrame",
     false,
     [](RemoteViewTest& t) {
         t.gui.facts.minimized = true;
         t.frame();
     },
     {"key 0x2A up", "button 1 up"}},
    {"ClickElsewhereInTheWindow",
     false,
     [](RemoteViewTest& t) {
         t.o.press({640, 20});
         t.embedded();
     },
     {"key 0x2A up", "button 1 up"}},
    {"DialogOpens",
     false,
     [](RemoteViewTest& t) { t.embedded(true, true); },
     {"key 0x2A up", "button 1 up"}},
    {"RemoteScreenOnlyLeft",
     true,
     [](RemoteViewTest& t) { app::release_remote_input(*t.app, t.gui); },
     {"key 0x2A up", "button 1 up"}},
    {"RemoteScreenOnlyDialogOpens",
     true,
     [](RemoteViewTest& t) { t.full(true, true); },
     {"key 0x2A up", "button 1 up"}},
};

void PrintTo(const WayOut& w, std::ostream* os) {
    *os << w.name;
}

class RemoteWayOut : public RemoteViewTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(RemoteWayOut, ReleasesWhatIsHeld) {
    const WayOut& w = GetParam();
    app->page = Page::Sessions;
    if (w.full_view) {
        app->remote_only.state = 0;
        app->remote_only.sid = kSid;
    }
    give_frame(1600, 900, o.time);
    settle(!w.full_view);
    const Vec2 c = shapes(Shape::Kind::Image).at(0)->rect.center();
    o.move_to(c);
    o.press(c, PointerButton::Secondary);
    o.key(Key::LeftShift, true);
    settle(!w.full_view);
    EXPECT_EQ(inputs(), (Strings{"move 32768,32768", "button 1 down", "key 0x2A down"}));
    frame();  // the core's logic of a frame with the view on screen changes nothing
    EXPECT_EQ(inputs(), Strings{});
    w.out(*this);
    EXPECT_EQ(inputs(), w.want);
    EXPECT_TRUE(viewer().pressed.keys.empty());
    EXPECT_TRUE(viewer().pressed.buttons.empty());
    EXPECT_EQ(viewer().buttons_down[1], 0);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RemoteWayOut, ::testing::ValuesIn(kWaysOut),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteViewTest, CursorAtTheHostsPositionOrFollowingTheLocalPointer) {
    give_frame(1600, 900, o.time);
    // Before the cursor channel: no picture of it, the local pointer as usual.
    o.move_to(kMid);
    full();
    EXPECT_EQ(shapes(Shape::Kind::Image).size(), 1u);
    EXPECT_EQ(o.tk.cursor(), Cursor::Default);

    give_cursor(32768, 16384);
    viewer().cursor_visible = 2;  // the shape is known, no position yet
    full();
    EXPECT_EQ(shapes(Shape::Kind::Image).size(), 1u);
    EXPECT_EQ(o.tk.cursor(), Cursor::Default);

    app::apply_cursor_pos(viewer(), ev::CursorPos{kSid, true, 32768, 16384, 7});
    o.time += 1.0;  // long after the last local movement
    full();
    auto images = shapes(Shape::Kind::Image);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1]->rect, Rect::from_min_size({640, 220}, {12, 19}));
    EXPECT_EQ(o.tk.cursor(), Cursor::Hidden);  // the picture stands in for the pointer

    // In control the picture follows the hand, and goes back 0.4 s after it stops.
    o.move_to({300, 500});
    full();
    EXPECT_TRUE(o.tk.repaint_wanted());
    EXPECT_EQ(shapes(Shape::Kind::Image).at(1)->rect.min, (Vec2{300, 500}));
    o.time += 0.3;
    full();
    EXPECT_EQ(shapes(Shape::Kind::Image).at(1)->rect.min, (Vec2{300, 500}));
    o.time += 0.15;
    full();
    EXPECT_EQ(shapes(Shape::Kind::Image).at(1)->rect.min, (Vec2{640, 220}));
    // View-only: always where the host has it.
    o.move_to({310, 510});
    full(false);
    EXPECT_EQ(shapes(Shape::Kind::Image).at(1)->rect.min, (Vec2{640, 220}));

    // Hidden on the host: the local pointer is hidden too and nothing is painted, unless
    // the local follow applies.
    app::apply_cursor_pos(viewer(), ev::CursorPos{kSid, false, 32768, 16384, 7});
    o.time += 1.0;
    full();
    EXPECT_EQ(shapes(Shape::Kind::Image).size(), 1u);
    EXPECT_EQ(o.tk.cursor(), Cursor::Hidden);
    o.move_to({320, 520});
    full();
    EXPECT_EQ(shapes(Shape::Kind::Image).size(), 2u);
    // An unknown shape: the local pointer again.
    app::apply_cursor_pos(viewer(), ev::CursorPos{kSid, true, 32768, 16384, 8});
    full();
    EXPECT_EQ(shapes(Shape::Kind::Image).size(), 1u);
    EXPECT_EQ(o.tk.cursor(), Cursor::Default);
}

TEST_F(RemoteViewTest, CursorCoversOneScreenPixelPerImagePixelOnTheGrid) {
    ui::OffscreenUi hi(1280, 800, 1.5f);
    ShapeLog hlog;
    hi.tk.shape_log = &hlog;
    auto store = std::make_shared<test::OffscreenTextures>(hi);
    ev::CursorShape s;
    s.id = 3;
    s.w = s.h = 32;
    s.hot_x = 5;
    s.hot_y = 7;
    s.rgba.assign(32 * 32 * 4, 255);
    app::apply_cursor_shape(viewer(), s, store);
    viewer().cursor_channel = true;
    app::apply_cursor_pos(viewer(), ev::CursorPos{kSid, true, 21845, 43690, 3});
    RgbaImage img = test::test_screen(1600, 900);
    viewer().texture = app::load_texture(store, "remote_screen", 1600, 900, img.pixels.data());
    viewer().width = 1600;
    viewer().height = 900;
    hi.time = 10;
    hi.frame(
        [&](Ui& u) { remote_screen_view(*app, gui, u, theme, true, false, u.tk().time(), kSid); });
    const Shape* cursor = nullptr;
    for (const Shape& sh : hlog)
        if (sh.kind == Shape::Kind::Image) cursor = &sh;
    ASSERT_TRUE(cursor);
    EXPECT_NEAR(cursor->rect.width(), 21.333f, 0.001f);
    EXPECT_NEAR(cursor->rect.height(), 21.333f, 0.001f);
    for (float v : {cursor->rect.min.x, cursor->rect.min.y})
        EXPECT_NEAR(v * 1.5f, std::round(v * 1.5f), 1e-3f) << v;
    EXPECT_NEAR(cursor->rect.min.x, 1280.0f / 3 - 5 / 1.5f, 0.34f);
    viewer().cursors.clear();
    viewer().texture.reset();
}

TEST_F(RemoteViewTest, CursorAtTheEdgeIsCutAtThePicture) {
    give_frame(900, 1400, o.time);  // pillarboxed: black bars left and right
    full();
    const Rect frame = shapes(Shape::Kind::Image).at(0)->rect;
    // The tip 4 points left of the picture's right edge, half way down.
    give_cursor(
        static_cast<std::uint16_t>(std::lround((frame.width() - 4) / frame.width() * 65535)),
        32768);
    o.time += 1;
    full();
    ASSERT_EQ(shapes(Shape::Kind::Image).size(), 2u);
    const Vec2 tip = shapes(Shape::Kind::Image)[1]->rect.min;
    const RgbaImage img = o.render();
    auto px = [&](float x, float y) {
        const std::uint8_t* p =
            img.pixels.data() + (std::size_t(y) * img.width + std::size_t(x)) * 4;
        return rgb((p[0] << 16) | (p[1] << 8) | p[2]);
    };
    // Row 10 of the arrow is white from its 1st to its 5th pixel: inside the picture it
    // shows, past the edge the letterbox stays black.
    EXPECT_EQ(px(tip.x + 2, tip.y + 10), kWhite);
    EXPECT_EQ(px(tip.x + 3, tip.y + 10), kWhite);
    EXPECT_EQ(px(frame.max.x + 1, tip.y + 10), kBlack);
    EXPECT_EQ(px(frame.max.x + 2, tip.y + 12), kBlack);
}

TEST_F(RemoteViewTest, WheelOverTheViewDoesNotScrollThePage) {
    give_frame(1600, 900, o.time);
    Rect view;
    auto page = [&] {
        draw([&](Ui& u) {
            scroll_vertical(u, "page", [&](Ui& inner) {
                embedded_remote_view(*app, gui, inner, theme, true, false, inner.tk().time(), kSid);
                view = shapes(Shape::Kind::Rect).at(0)->rect;
                inner.allocate({100, 900});  // content taller than the page
            });
        });
    };
    page();
    page();
    const float top = view.min.y;
    o.move_to(view.center());
    page();
    (void)inputs();
    for (int i = 0; i < 3; ++i) {
        o.input.push(WheelEvent{WheelUnit::Line, {0, -3}, {}});
        page();
    }
    page();
    EXPECT_EQ(inputs(), (Strings{"wheel 0,-360", "wheel 0,-360", "wheel 0,-360"}));
    EXPECT_EQ(view.min.y, top);
}
