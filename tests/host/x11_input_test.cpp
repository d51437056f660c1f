#include <gtest/gtest.h>
// X headers after gtest: Xlib's macros (None, Bool) clash with gtest names.
#include "tests/host/x11_util.h"

#include <thread>

#include "net/host/cursor_loop.h"
#include "net/host/input.h"
#include "tests/host/helpers.h"
#include "tests/host/xvfb.h"

namespace tavro::host {
namespace {

using namespace std::chrono_literals;

// Polls an X query until it holds, at most 3 s: the injector talks on its own connection.
template <class F>
bool eventually(F f) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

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
    bool key_down(unsigned keycode) {
        char keys[32];
        XQueryKeymap(d_, keys);
        return keys[keycode / 8] & (1 << (keycode % 8));
    }
    unsigned buttons() {
        Window r, c;
        int rx, ry, wx, wy;
        unsigned m = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &r, &c, &rx, &ry, &wx, &wy, &m);
        return m & (Button1Mask | Button2Mask | Button3Mask);
    }
    std::pair<int, int> pointer() {
        Window r, c;
        int rx = -1, ry = -1, wx, wy;
        unsigned m = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &r, &c, &rx, &ry, &wx, &wy, &m);
        return {rx, ry};
    }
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

    test::Xvfb x_;
    Display* d_ = nullptr;
};

TEST_F(X11Input, PointerKeysAndButtonsReadBackAndReleaseAll) {
    auto inj = make_input_injector();
    inj->inject(MouseMove{32768, 16384});
    EXPECT_TRUE(eventually([&] { return pointer() == std::pair<int, int>{1280, 360}; }));
    inj->inject(MouseMove{65535, 65535});
    EXPECT_TRUE(eventually([&] { return pointer() == std::pair<int, int>{2559, 1439}; }));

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
    char keys[32];
    XQueryKeymap(d_, keys);
    for (char k : keys) EXPECT_EQ(k, 0);
}

TEST_F(X11Input, KeyPressReachesTheFocusedWindowAndDestroyReleases) {
    Window win = mapped_window(0, 0, 200, 200, KeyPressMask | KeyReleaseMask);
    XSetInputFocus(d_, win, RevertToParent, CurrentTime);
    XSync(d_, False);
    {
        auto inj = make_input_injector();
        inj->inject(Key{0, 1, 0x30});  // B: evdev 48, keycode 56
        // Destroying the injector lets go of the key.
    }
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
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, 300, 400);
    XSync(d_, False);

    auto rec = std::make_shared<test::Recorded>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread t(cursor_thread_loop, std::make_unique<test::RecordSink>(rec), stop,
                  make_cursor_source(), nullptr, nullptr);
    proto::peer::CursorShape shape;
    proto::peer::CursorPos pos;
    const bool got = eventually([&] {
        std::lock_guard lk(rec->mu);
        for (const auto& s : rec->shapes) {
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
    stop->store(true);
    t.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(shape.h, 16);
    EXPECT_EQ(shape.hot_x, 3);
    EXPECT_EQ(shape.hot_y, 5);
    ASSERT_EQ(shape.rgba.size(), 16u * 16 * 4);
    EXPECT_EQ(shape.rgba[0], 255);  // red, opaque
    EXPECT_EQ(shape.rgba[2], 0);
    EXPECT_EQ(shape.rgba[3], 255);
    EXPECT_EQ(shape.rgba[15 * 4 + 2], 255);  // blue
    EXPECT_EQ(shape.rgba[15 * 4 + 0], 0);
    EXPECT_EQ(pos.x, std::uint16_t(std::lround(300.5 / 2560 * 65535)));
    EXPECT_EQ(pos.y, std::uint16_t(std::lround(400.5 / 1440 * 65535)));
    XFreeCursor(d_, cur);
    XFreePixmap(d_, ps);
    XFreePixmap(d_, pm);
}

}  // namespace
}  // namespace tavro::host
