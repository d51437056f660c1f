/*
 * Drives keyboard, mouse and cursor code against a private X server and reads the effects back
 * over a separate X connection. The fixture starts the server, which sets DISPLAY, then opens its
 * own display. Injected input is checked through pointer and keymap queries or window events. For
 * cursors, the tests define window cursors and warp the pointer, while a cursor thread or a
 * hand-stepped CursorTracker records shapes and positions, which are read under the recorder's
 * mutex. Requests on different connections have no common order, so setup steps end in XSync and
 * injected effects are polled with eventually.
 */
#include <gtest/gtest.h>
// X headers after gtest: Xlib's macros (None, Bool) clash with gtest names.
#include "tests/host/x11_util.h"

#include <array>
#include <cmath>
#include <thread>

#include "net/host/cursor_loop.h"
#include "net/host/input.h"
#include "net/host/stop.h"
#include "platform/inject_x11.h"
#include "tests/host/helpers.h"
#include "tests/host/xvfb.h"

namespace tavro::host {
namespace {

using namespace std::chrono_literals;

// Polls an X query until it holds, at most 3 s: the injector talks on its own connection.
template <class F>
bool eventually(F f) {
    // The steady clock keeps the limit at 3 s even if the wall clock is set meanwhile.
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// x_ is built before SetUp runs, so DISPLAY already names the new server when
// XOpenDisplay(nullptr) reads it. TearDown closes the connection before x_ is destroyed and the
// server ends. If SetUp fails, gtest skips the test body but still runs TearDown, hence its null
// check.
class X11Input : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.running());
        d_ = XOpenDisplay(nullptr);
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }
    // The keymap holds 256 keycodes, one bit each, lowest bit first. Keycode 38 is byte 4, bit 6;
    // keycode 105 is byte 13, bit 1.
    bool key_down(unsigned keycode) {
        char keys[32];
        XQueryKeymap(d_, keys);
        return keys[keycode / 8] & (1 << (keycode % 8));
    }
    // The state mask also carries modifier bits such as Ctrl, which a test holds down together
    // with the buttons. Masking them off lets callers compare for equality.
    unsigned buttons() {
        Window r, c;
        int rx, ry, wx, wy;
        unsigned m = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &r, &c, &rx, &ry, &wx, &wy, &m);
        return m & (Button1Mask | Button2Mask | Button3Mask);
    }
    // Root coordinates, whatever window lies under the pointer. The -1 start values match no
    // expected position if the query fills nothing in.
    std::pair<int, int> pointer() {
        Window r, c;
        int rx = -1, ry = -1, wx, wy;
        unsigned m = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &r, &c, &rx, &ry, &wx, &wy, &m);
        return {rx, ry};
    }
    // Returns only once the window is mapped: XSetInputFocus fails on a window that is not
    // viewable, and a cursor takes effect only where its window is shown. StructureNotifyMask is
    // added because MapNotify would not arrive without it. Other events read while waiting are
    // dropped.
    Window mapped_window(int x, int y, int w, int h, long events) {
        Window win =
            XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, unsigned(w), unsigned(h), 0, 0, 0);
        XSelectInput(d_, win, events | StructureNotifyMask);
        XMapWindow(d_, win);
        XEvent ev;
        do XNextEvent(d_, &ev);
        while (ev.type != MapNotify);
        return win;
    }

    // A 16x16 cursor of one colour (RGB 0..65535), hot spot (3, 5).
    Cursor solid_cursor(Window win, unsigned short r, unsigned short g, unsigned short b) {
        // One bit a pixel: 16 pixels are 2 bytes a row, so 16 rows need 32 bytes.
        unsigned char bits[32];
        std::memset(bits, 0xff, sizeof bits);
        Pixmap p = XCreateBitmapFromData(d_, win, reinterpret_cast<char*>(bits), 16, 16);
        XColor fg{}, bg{};
        fg.red = r;
        fg.green = g;
        fg.blue = b;
        // The same all-ones bitmap is both source and mask, so each pixel is opaque and takes fg;
        // bg never shows. The cursor does not depend on the pixmap after this call, so the pixmap
        // can be freed at once.
        Cursor c = XCreatePixmapCursor(d_, p, p, &fg, &bg, 3, 5);
        XFreePixmap(d_, p);
        return c;
    }

    test::Xvfb x_;
    Display* d_ = nullptr;
};

// The cursor thread on the real X11 source, recording what it sends.
struct CursorThread {
    std::shared_ptr<test::Recorded> rec = std::make_shared<test::Recorded>();
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    // Declared after rec and flag because members are initialised in order and the thread starts
    // here, using both. std::thread copies the shared pointer to the flag, so the loop and stop()
    // work on the same one.
    std::thread thread{cursor_thread_loop,
                       std::make_unique<test::RecordSink>(rec),
                       flag,
                       make_cursor_source(),
                       nullptr,
                       nullptr};
    // May be called twice: a test stops the thread before checking its results, then the
    // destructor calls this again and joinable() skips the join. The destructor also covers a test
    // that returns early.
    void stop() {
        request_stop(*flag);
        if (thread.joinable()) thread.join();
    }
    ~CursorThread() { stop(); }
};

// The colour of a sent picture: its first pixel.
std::array<std::uint8_t, 3> rgb_of(const proto::peer::CursorShape& s) {
    // Needs at least one pixel of data. For a cursor from solid_cursor the first pixel speaks for
    // the whole picture.
    return {s.rgba[0], s.rgba[1], s.rgba[2]};
}

// The X11 source, with the pointer moved onto another window between reading the cursor's
// serial and reading its picture, once: the cursor changes between the two reads.
class MovedBetweenReads final : public CursorSource {
  public:
    MovedBetweenReads(Display* d, int x, int y) : d_(d), x_(x), y_(y) {}
    CursorInfo cursor_info() override { return inner_->cursor_info(); }
    std::pair<std::int32_t, std::int32_t> screen_size() override { return inner_->screen_size(); }
    std::optional<CursorImage> cursor_image(std::uint64_t handle) override {
        // Disarmed before the warp, so later picture reads pass straight through and a test can
        // move the pointer back undisturbed.
        if (armed_) {
            armed_ = false;
            XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, x_, y_);
            // The inner source is read right after this, so the server must have handled the warp
            // by then; a request left in Xlib's buffer would let the old picture through.
            XSync(d_, False);
        }
        return inner_->cursor_image(handle);
    }

  private:
    std::unique_ptr<CursorSource> inner_ = make_cursor_source();
    Display* d_;
    int x_, y_;
    bool armed_ = true;
};

TEST_F(X11Input, PointerKeysAndButtonsReadBackAndReleaseAll) {
    auto inj = make_input_injector();
    // Coordinates run from 0 to 65535 over the 2560x1440 screen: 32768 / 65535 * 2560 is about
    // 1280, and 16384 / 65535 * 1440 about 360. The far end must land on the last pixel, 2559 and
    // 1439, not one past it.
    inj->inject(MouseMove{32768, 16384});
    EXPECT_TRUE(eventually([&] { return pointer() == std::pair<int, int>{1280, 360}; }));
    inj->inject(MouseMove{65535, 65535});
    EXPECT_TRUE(eventually([&] { return pointer() == std::pair<int, int>{2559, 1439}; }));

    // X keycodes here are evdev codes plus 8: 0x1e is 30, giving 38. With the first field set to
    // 1, 0x1d means evdev 97 instead of 29, giving 105.
    inj->inject(Key{0, 1, 0x1e});  // A: X keycode 38
    inj->inject(Key{1, 1, 0x1d});  // right Ctrl: 105
    inj->inject(MouseButton{0, 1});
    inj->inject(MouseButton{1, 1});
    inj->inject(MouseButton{2, 1});
    EXPECT_TRUE(eventually([&] {
        return key_down(38) && key_down(105) &&
               buttons() == (Button1Mask | Button2Mask | Button3Mask);
    }));
    // Outside the table: nothing pressed, nothing held.
    inj->inject(Key{0, 1, 0x7f});
    inj->inject(Key{0, 1, 256});
    inj->release_all();
    EXPECT_TRUE(eventually([&] { return !key_down(38) && !key_down(105) && buttons() == 0; }));
    // The whole keymap is checked, not just the two keys pressed on purpose, so a key left down by
    // the out-of-table codes would show up too.
    char keys[32];
    XQueryKeymap(d_, keys);
    for (char k : keys) EXPECT_EQ(k, 0);
}

TEST_F(X11Input, KeyPressReachesTheFocusedWindowAndDestroyReleases) {
    Window win = mapped_window(0, 0, 200, 200, KeyPressMask | KeyReleaseMask);
    XSetInputFocus(d_, win, RevertToParent, CurrentTime);
    // Focus must be set before the injector sends its key on another connection, or the press
    // could go elsewhere.
    XSync(d_, False);
    {
        auto inj = make_input_injector();
        inj->inject(Key{0, 1, 0x30});  // B: evdev 48, keycode 56
        // Destroying the injector lets go of the key.
    }
    // Lives outside the lambda so that events gathered in one poll are kept for the next: press
    // and release may arrive in different rounds. Other types, such as notices about the window
    // itself, are skipped.
    std::vector<std::pair<int, unsigned>> seen;
    EXPECT_TRUE(eventually([&] {
        while (XPending(d_)) {
            XEvent ev;
            XNextEvent(d_, &ev);
            if (ev.type == KeyPress || ev.type == KeyRelease)
                seen.push_back({ev.type, ev.xkey.keycode});
        }
        return seen.size() >= 2;
    }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<int, unsigned>{KeyPress, 56}));
    EXPECT_EQ(seen[1], (std::pair<int, unsigned>{KeyRelease, 56}));
}

TEST_F(X11Input, CursorThreadSendsShapeAndPositionOfAWindowCursor) {
    Window win = mapped_window(100, 200, 400, 300, 0);
    // A 16x16 core cursor: left half foreground (red), right half background (blue).
    unsigned char src[32], mask[32];
    for (int row = 0; row < 16; ++row) {
        src[row * 2] = 0xff;
        src[row * 2 + 1] = 0x00;
        mask[row * 2] = mask[row * 2 + 1] = 0xff;
    }
    Pixmap ps = XCreateBitmapFromData(d_, win, reinterpret_cast<char*>(src), 16, 16);
    Pixmap pm = XCreateBitmapFromData(d_, win, reinterpret_cast<char*>(mask), 16, 16);
    XColor fg{}, bg{};
    fg.red = 65535;
    bg.blue = 65535;
    Cursor cur = XCreatePixmapCursor(d_, ps, pm, &fg, &bg, 3, 5);
    XDefineCursor(d_, win, cur);
    // The window covers x 100 to 499 and y 200 to 499, so (300, 400) is inside it and its cursor
    // is the one displayed.
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, 300, 400);
    XSync(d_, False);

    CursorThread t;
    auto& rec = t.rec;
    proto::peer::CursorShape shape;
    proto::peer::CursorPos pos;
    const bool got = eventually([&] {
        std::lock_guard lk(rec->mu);
        for (const auto& s : rec->shapes) {
            // Pictures of another width are passed over, as the thread may have sent a different
            // cursor. A match also needs a visible position naming this picture's id, which ties
            // the two records together.
            if (s.w != 16) continue;
            shape = s;
            for (const auto& p : rec->positions)
                if (p.shape == s.id && p.visible) {
                    pos = p;
                    return true;
                }
        }
        return false;
    });
    t.stop();
    ASSERT_TRUE(got);
    EXPECT_EQ(shape.h, 16);
    EXPECT_EQ(shape.hot_x, 3);
    EXPECT_EQ(shape.hot_y, 5);
    ASSERT_EQ(shape.rgba.size(), 16u * 16 * 4);
    EXPECT_EQ(shape.rgba[0], 255);  // red, opaque
    EXPECT_EQ(shape.rgba[2], 0);
    EXPECT_EQ(shape.rgba[3], 255);
    // Pixel 15 is the last of the first row, in the background half; at four bytes a pixel its
    // blue byte is at 62.
    EXPECT_EQ(shape.rgba[15 * 4 + 2], 255);  // blue
    EXPECT_EQ(shape.rgba[15 * 4 + 0], 0);
    // The pixel's centre is scaled to 0..65535: 300.5 / 2560 * 65535 rounds to 7693, and 400.5 /
    // 1440 * 65535 to 18227.
    EXPECT_EQ(pos.x, std::uint16_t(std::lround(300.5 / 2560 * 65535)));
    EXPECT_EQ(pos.y, std::uint16_t(std::lround(400.5 / 1440 * 65535)));
    XFreeCursor(d_, cur);
    XFreePixmap(d_, ps);
    XFreePixmap(d_, pm);
}

TEST_F(X11Input, ACursorChangeWithoutMotionIsSent) {
    Window win = mapped_window(100, 200, 400, 300, 0);
    Cursor red = solid_cursor(win, 65535, 0, 0), blue = solid_cursor(win, 0, 0, 65535);
    XDefineCursor(d_, win, red);
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, 300, 400);
    XSync(d_, False);
    CursorThread t;
    auto& rec = t.rec;
    // Shown with the picture of `colour`: a position naming a picture of that colour.
    auto shown = [&](std::array<std::uint8_t, 3> colour) {
        return eventually([&] {
            std::lock_guard lk(rec->mu);
            // Only the latest position counts, so a picture that was merely sent, or named
            // earlier, does not pass.
            if (rec->positions.empty() || !rec->positions.back().visible) return false;
            for (const auto& s : rec->shapes)
                if (s.id == rec->positions.back().shape) return rgb_of(s) == colour;
            return false;
        });
    };
    // Waiting for red first proves that blue later arrives as a change and not as the first
    // picture sent.
    const bool saw_red = shown({255, 0, 0});
    // The window's cursor changes under a pointer that does not move.
    XDefineCursor(d_, win, blue);
    XSync(d_, False);
    const bool saw_blue = shown({0, 0, 255});
    t.stop();
    EXPECT_TRUE(saw_red);
    EXPECT_TRUE(saw_blue);
    XFreeCursor(d_, red);
    XFreeCursor(d_, blue);
}

TEST_F(X11Input, APictureReadAfterTheCursorChangedIsFiledUnderItsOwnCursor) {
    Window left = mapped_window(100, 200, 400, 300, 0),
           right = mapped_window(600, 200, 400, 300, 0);
    Cursor red = solid_cursor(left, 65535, 0, 0), blue = solid_cursor(right, 0, 0, 65535);
    XDefineCursor(d_, left, red);
    XDefineCursor(d_, right, blue);
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, 300, 400);
    XSync(d_, False);
    auto rec = std::make_shared<test::Recorded>();
    test::RecordSink sink(rec);
    CursorTracker tracker;
    MovedBetweenReads src(d_, 800, 400);  // the red cursor's serial, then the blue picture
    // A made-up clock handed to the tracker; each pass moves it 20 ms and also really sleeps that
    // long.
    Instant now = Instant{} + 1h;
    auto pass = [&] {
        now += 20ms;
        std::this_thread::sleep_for(20ms);  // the server's notices reach the reader
        return tracker.pass(src, sink, now, nullptr);
    };
    ASSERT_TRUE(pass());
    ASSERT_TRUE(pass());
    // Back on the left window: its own picture is sent and named.
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, 300, 400);
    XSync(d_, False);
    ASSERT_TRUE(pass());
    ASSERT_TRUE(pass());
    std::lock_guard lk(rec->mu);
    ASSERT_FALSE(rec->positions.empty());
    const auto& last = rec->positions.back();
    EXPECT_TRUE(last.visible);
    std::optional<std::array<std::uint8_t, 3>> named;
    for (const auto& s : rec->shapes)
        if (s.id == last.shape) named = rgb_of(s);
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, (std::array<std::uint8_t, 3>{255, 0, 0}));
    // The blue picture went out once, under the cursor it shows.
    int blues = 0;
    for (const auto& s : rec->shapes) blues += rgb_of(s) == std::array<std::uint8_t, 3>{0, 0, 255};
    // More than one would mean the picture was sent again; none would mean it was lost.
    EXPECT_EQ(blues, 1);
    XFreeCursor(d_, red);
    XFreeCursor(d_, blue);
}

TEST_F(X11Input, MovesCostOneRequestAndFollowAScreenChange) {
    auto in = platform::XTestInput::open();
    ASSERT_TRUE(in.ok()) << in.error();
    // Counting starts after open(), whose own setup requests would spoil the figure.
    const unsigned long before = (*in)->requests();
    for (int i = 0; i < 50; ++i) (*in)->move_to(std::uint16_t(i * 1000), 30000);
    // One XTest request a move: the output's rectangle is not read again.
    EXPECT_EQ((*in)->requests() - before, 50u);
    ASSERT_TRUE(test::set_screen_size(d_, 1280, 720));
    // The move is repeated on each poll because the injector may learn of the new size only after
    // some attempts. The flush sends it before pointer() asks on the other connection.
    EXPECT_TRUE(eventually([&] {
        (*in)->move_to(65535, 65535);
        (*in)->flush();
        return pointer() == std::pair<int, int>{1279, 719};
    }));
}

// A second X screen: the pointer can leave the captured one altogether.
TEST(X11Cursor, APointerOnAnotherScreenKeepsTheLastPosition) {
    // Built without the fixture, whose server has one screen only.
    test::Xvfb x({"-screen", "1", "640x480x24"});
    ASSERT_TRUE(x.running());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ScreenCount(d), 2);
    XWarpPointer(d, None, RootWindow(d, 0), 0, 0, 0, 0, 300, 400);
    XSync(d, False);
    auto rec = std::make_shared<test::Recorded>();
    test::RecordSink sink(rec);
    CursorTracker tracker;
    auto src = make_cursor_source();
    Instant now = Instant{} + 1h;
    ASSERT_TRUE(tracker.pass(*src, sink, now += 20ms, nullptr));
    XWarpPointer(d, None, RootWindow(d, 1), 0, 0, 0, 0, 10, 10);
    XSync(d, False);
    ASSERT_TRUE(tracker.pass(*src, sink, now += 20ms, nullptr));
    XCloseDisplay(d);
    std::lock_guard lk(rec->mu);
    ASSERT_EQ(rec->positions.size(), 2u);
    EXPECT_TRUE(rec->positions[0].visible);
    EXPECT_EQ(rec->positions[0].x, std::uint16_t(std::lround(300.5 / 2560 * 65535)));
    // Off the captured screen the cursor is reported hidden at its old place; the (10, 10) from
    // the other screen must not leak into the position.
    EXPECT_FALSE(rec->positions[1].visible);
    EXPECT_EQ(rec->positions[1].x, rec->positions[0].x);
    EXPECT_EQ(rec->positions[1].y, rec->positions[0].y);
}

}  // namespace
}  // namespace tavro::host
