// The card window on a real X server (Xvfb), driven with XTest: where it goes, what a
// click on the body or on the "×" does, the timeout, and what is on the screen.
#include <gtest/gtest.h>
// X headers after gtest: Xlib's macros (None, Bool) clash with gtest names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#undef Status
#undef CursorShape

#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

#include "helpers.h"
#include "platform/msg_popup_x11.h"
#include "platform/x11_display.h"
#include "platform/xft_dpi.h"
#include "popup_fixture.h"
#include "tests/ui/xvfb.h"

using namespace tavro;
using namespace tavro::platform;
using namespace std::chrono_literals;

namespace {

// Runs MsgPopup against a private X server and watches it over a second client connection. In the
// fixture tests make() builds the popup, shown() shows a card and waits for its window, XTest
// fakes the pointer, and results are read from window attributes, screen pixels, take_click() and
// the wake counter. The popup reacts in its own time, so changes are polled with eventually(). The
// placement and dpi tables at the end need no server. The server's screen must have exactly this
// size, as expected positions are counted from its right and bottom edges.
constexpr int kScreenW = 1280, kScreenH = 1024;

using test::eventually;

class PopupX11 : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body but not TearDown, which is why that checks d_ for
    // null.
    void SetUp() override {
        ASSERT_TRUE(xvfb_.ok());
        x11_init();
        d_ = XOpenDisplay(xvfb_.display().c_str());
        ASSERT_NE(d_, nullptr);
        root_ = DefaultRootWindow(d_);
    }
    // The popup goes first, while the server still runs; xvfb_ ends later, as a member of the
    // fixture.
    void TearDown() override {
        popup_.reset();
        if (d_) XCloseDisplay(d_);
    }

    // Replaces popup_, so a reference from an earlier call is no longer valid. The new popup is
    // built before the old one is destroyed; tests that need the old card gone first call
    // popup_.reset() themselves.
    MsgPopup& make(std::chrono::milliseconds visible_for = 6000ms) {
        MsgPopupOptions o;
        o.fonts = test::popup_fonts();
        o.mascot_mask = [](int n) { return test::disc_mask(n); };
        o.wake = [this] { wakes_.fetch_add(1); };
        o.visible_for = visible_for;
        popup_ = std::make_unique<MsgPopup>(std::move(o));
        return *popup_;
    }

    static PopupContent content(std::uint32_t sid = 41) {
        PopupContent c;
        c.title = "Ayşe";
        c.detail = "123 456 789";
        c.message = "Merhaba!";
        c.hint = "Click to open the chat · 09:30";
        c.sid = sid;
        return c;
    }

    // Shows the card and waits until it is on the screen.
    Window shown(MsgPopup& p, PopupContent c = content()) {
        // Taken before show(): on a second show the window already exists, and only the higher
        // count tells that the new card was taken up.
        const auto before = p.shows();
        p.show(std::move(c));
        EXPECT_TRUE(eventually([&] { return p.shows() > before && p.window(); }));
        // 0 when no window came in time; viewable(0) is false without asking the server, so the
        // wait below simply fails.
        const Window w = p.window().value_or(0);
        EXPECT_TRUE(eventually([&] { return viewable(w); }));
        return w;
    }

    bool viewable(Window w) {
        XWindowAttributes a{};
        return w && XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
    }

    // The server gives x and y relative to the parent, so this is a screen position only for a
    // direct child of the root, with no window manager's frame around it.
    ScreenRect placed(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(d_, w, &a);
        return {a.x, a.y, a.width, a.height};
    }

    // x and y count from the window's corner, and the window must be viewable, or XGetImage raises
    // an X error. Each channel is masked, then shifted down by the mask's trailing zero bits: with
    // a red mask of 0xFF0000 the shift is 16, and 0x12222F gives 0x12. This suits visuals with
    // eight bits per channel.
    Rgb on_screen(Window w, int x, int y) {
        XImage* im = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!im) return {};
        const unsigned long px = XGetPixel(im, 0, 0);
        Visual* v = DefaultVisual(d_, DefaultScreen(d_));
        auto ch = [&](unsigned long mask) {
            return static_cast<std::uint8_t>((px & mask) >> std::countr_zero(mask));
        };
        const Rgb c{ch(v->red_mask), ch(v->green_mask), ch(v->blue_mask)};
        XDestroyImage(im);
        return c;
    }

    // The screen around `r`, as the user sees it (the root shows black around the card).
    RgbaImage screen_around(ScreenRect r, int pad) {
        RgbaImage out(r.width + 2 * pad, r.height + 2 * pad);
        // Reading from the root includes the windows on top of it, so the cut corners show what
        // lies behind the card. The padded area must stay on the screen: a card at 948, 930 with
        // pad 6 reads 332 x 94 from 942, 924, ending at 1274, 1018.
        XImage* im = XGetImage(d_, root_, r.x - pad, r.y - pad, unsigned(out.width),
                               unsigned(out.height), AllPlanes, ZPixmap);
        if (!im) return out;
        Visual* v = DefaultVisual(d_, DefaultScreen(d_));
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const unsigned long px = XGetPixel(im, x, y);
                std::uint8_t* q = &out.pixels[(std::size_t(y) * out.width + x) * 4];
                q[0] = std::uint8_t((px & v->red_mask) >> std::countr_zero(v->red_mask));
                q[1] = std::uint8_t((px & v->green_mask) >> std::countr_zero(v->green_mask));
                q[2] = std::uint8_t((px & v->blue_mask) >> std::countr_zero(v->blue_mask));
                q[3] = 255;
            }
        XDestroyImage(im);
        return out;
    }

    // -1 stands for the screen the pointer is on. XSync returns once the server has handled the
    // request, so faked events happen in the order of the calls.
    void move(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XSync(d_, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(d_, 1, down ? True : False, CurrentTime);
        XSync(d_, False);
    }
    void click_at(int x, int y) {
        move(x, y);
        button(true);
        button(false);
    }

    // The XSync puts the property on the root before the popup can look for it over its own
    // connection.
    void set_root_text(const char* prop, const std::string& v) {
        XChangeProperty(d_, root_, XInternAtom(d_, prop, False), XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(v.data()), int(v.size()));
        XSync(d_, False);
    }
    void set_work_area(ScreenRect r) {
        // Xlib takes format 32 data as an array of long, even where long has 64 bits; an int array
        // would be misread there.
        const long v[4] = {r.x, r.y, r.width, r.height};
        XChangeProperty(d_, root_, XInternAtom(d_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(v), 4);
        XSync(d_, False);
    }
    // Splits the screen into a primary monitor on the left and a second on the right.
    void split_monitors(int left_width) {
        const Window root = root_;
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(d_, root);
        ASSERT_TRUE(res && res->noutput > 0);
        struct Mon {
            const char* name;
            int x, w;
            bool primary;
            RROutput out;
        };
        // The primary takes the server's real output, which replaces the monitor the server had
        // made for it; the second needs no output. With left_width 800 they cover x 0..800 and
        // 800..1280.
        const Mon mons[] = {{"TLEFT", 0, left_width, true, res->outputs[0]},
                            {"TRIGHT", left_width, kScreenW - left_width, false, 0}};
        for (const Mon& m : mons) {
            XRRMonitorInfo* info = XRRAllocateMonitor(d_, m.out ? 1 : 0);
            info->name = XInternAtom(d_, m.name, False);
            info->primary = m.primary;
            info->x = m.x;
            info->y = 0;
            info->width = m.w;
            info->height = kScreenH;
            info->mwidth = m.w / 4;
            info->mheight = kScreenH / 4;
            if (m.out) info->outputs[0] = m.out;
            XRRSetMonitor(d_, root, info);
            XRRFreeMonitors(info);
        }
        XRRFreeScreenResources(res);
        XSync(d_, False);
        int n = 0;
        // XRRSetMonitor returns no result, so the monitors are read back; True asks for active
        // ones only.
        XRRMonitorInfo* got = XRRGetMonitors(d_, root, True, &n);
        if (got) XRRFreeMonitors(got);
        ASSERT_GE(n, 2) << "the server did not take the test monitors";
    }
    // With map false the window exists but stays unmapped, which is how the tests imitate a
    // minimised main window.
    Window plain_window(int x, int y, int w, int h, bool map) {
        Window win = XCreateSimpleWindow(d_, root_, x, y, unsigned(w), unsigned(h), 0, 0, 0);
        if (map) {
            // Selected before mapping, or MapNotify could be missed and the loop below would wait
            // for ever.
            XSelectInput(d_, win, StructureNotifyMask);
            XMapWindow(d_, win);
            XEvent ev;
            do XNextEvent(d_, &ev);
            while (ev.type != MapNotify);
        }
        XSync(d_, False);
        return win;
    }

    test::Xvfb xvfb_;
    Display* d_ = nullptr;
    Window root_ = 0;
    // Atomic, so the wake callback may run on a thread other than the test's, and declared before
    // popup_, so it outlives the popup that holds the callback.
    std::atomic<int> wakes_{0};
    std::unique_ptr<MsgPopup> popup_;
};

TEST_F(PopupX11, IsAnUnmanagedNotificationWindow) {
    MsgPopup& p = make();
    const Window w = shown(p);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d_, w, &a));
    EXPECT_TRUE(a.override_redirect);
    XClassHint cls{};
    ASSERT_TRUE(XGetClassHint(d_, w, &cls));
    EXPECT_STREQ(cls.res_class, "TavroMsgPopup");
    XFree(cls.res_name);
    XFree(cls.res_class);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False), 0, 4, False, XA_ATOM,
                       &type, &format, &n, &after, &data);
    // Checked before data is read. Format 32 values come back as longs, the size of an Atom, so
    // the cast below reads the first entry whole.
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(*reinterpret_cast<Atom*>(data),
              XInternAtom(d_, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False));
    XFree(data);
}

TEST_F(PopupX11, PlacedBottomRightOfTheWorkArea) {
    struct Row {
        const char* name;
        const char* resources;  // nullptr: no RESOURCE_MANAGER
        std::optional<ScreenRect> work_area;
        ScreenRect expect;
    };
    // The card sits one margin from the right and bottom of the area: at scale 1 that is 1280 -
    // 320 - 12 = 948 and 1024 - 82 - 12 = 930. 144 dpi means 144 / 96 = 1.5, so 480 x 123 with a
    // margin of 18 lands at 782, 883. With the panel the area ends at 990 and y becomes 896. A
    // work area that does not meet the monitor is ignored.
    const Row rows[] = {
        {"no work area: the monitor",
         nullptr,
         std::nullopt,
         {kScreenW - 320 - 12, kScreenH - 82 - 12, 320, 82}},
        {"150 %",
         "Xft.antialias:\t1\nXft.dpi:\t144\n",
         std::nullopt,
         {kScreenW - 480 - 18, kScreenH - 123 - 18, 480, 123}},
        {"a panel at the bottom",
         "Xft.dpi:\t96\n",
         ScreenRect{0, 0, kScreenW, 990},
         {kScreenW - 320 - 12, 990 - 82 - 12, 320, 82}},
        {"a work area missing the monitor",
         nullptr,
         ScreenRect{5000, 5000, 10, 10},
         {kScreenW - 320 - 12, kScreenH - 82 - 12, 320, 82}},
        {"an absurd dpi counts as unset",
         "Xft.dpi:\t100000\n",
         std::nullopt,
         {kScreenW - 320 - 12, kScreenH - 82 - 12, 320, 82}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Root properties outlive the popup, so each row sets or deletes both; otherwise the work
        // area at 5000, 5000 would still be there for the last row.
        if (r.resources)
            set_root_text("RESOURCE_MANAGER", r.resources);
        else
            XDeleteProperty(d_, root_, XA_RESOURCE_MANAGER);
        if (r.work_area)
            set_work_area(*r.work_area);
        else
            XDeleteProperty(d_, root_, XInternAtom(d_, "_NET_WORKAREA", False));
        XSync(d_, False);
        MsgPopup& p = make();
        const Window w = shown(p);
        EXPECT_EQ(placed(w), r.expect);
        // The painted picture is the one on the screen, at the card's own size.
        const std::string png = ::testing::TempDir() + "popup_geo.png";
        ASSERT_TRUE(p.snapshot_png(png));
        const auto pic = read_png(png);
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->width, r.expect.width);
        EXPECT_EQ(test::pixel(*pic, pic->width / 2, pic->height / 2),
                  on_screen(w, pic->width / 2, pic->height / 2));
        test::keep_picture(screen_around(r.expect, 6),
                           std::string("popup_x11_") + std::to_string(pic->width));
        popup_.reset();
    }
}

TEST_F(PopupX11, OnTheMainWindowsMonitorUnlessMinimised) {
    split_monitors(800);
    const Window on_right = plain_window(900, 100, 200, 150, true);
    // In the same place as on_right, so only its being unmapped can send the card to the primary
    // monitor.
    const Window unmapped = plain_window(900, 100, 200, 150, false);
    struct Row {
        const char* name;
        std::optional<unsigned long> main;
        int right_edge;
    };
    // right_edge belongs to the monitor expected: 1280 - 332 = 948 on the right one, 800 - 332 =
    // 468 on the primary, where 332 is the card's width plus its margin. An id that names no
    // window must fall back to the primary and not end in an X error.
    const Row rows[] = {
        {"main window on the right monitor", on_right, kScreenW},
        {"main window minimised: primary", unmapped, 800},
        {"main window unknown: primary", std::nullopt, 800},
        {"main window gone: primary", 0x7fffff0UL, 800},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MsgPopup& p = make();
        PopupContent c = content();
        c.main_window = r.main;
        const Window w = shown(p, c);
        EXPECT_EQ(placed(w), (ScreenRect{r.right_edge - 320 - 12, kScreenH - 82 - 12, 320, 82}));
        popup_.reset();
    }
}

TEST_F(PopupX11, BodyClickHidesRecordsAndWakesWithoutTakingFocus) {
    const Window other = plain_window(10, 10, 100, 100, true);
    // X gives the focus only to a viewable window, hence the mapped one; the last check wants it
    // to hold the focus still after the click.
    XSetInputFocus(d_, other, RevertToParent, CurrentTime);
    XSync(d_, False);
    MsgPopup& p = make();
    const Window w = shown(p, content(77));
    const ScreenRect r = placed(w);
    click_at(r.x + 40, r.y + 50);
    // The wake announces a click to be taken, so take_click() is asked only after it.
    ASSERT_TRUE(eventually([&] { return wakes_.load() == 1; }));
    EXPECT_TRUE(eventually([&] { return !viewable(w); }));
    const auto click = p.take_click();
    ASSERT_TRUE(click);
    EXPECT_EQ(click->sid, 77u);
    // The server's time of the click, which the main window is later raised with; 0 would be
    // CurrentTime and carry no time at all.
    EXPECT_NE(click->x_time, 0u);
    EXPECT_FALSE(p.take_click());  // taken once
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    EXPECT_EQ(focus, other);
}

TEST_F(PopupX11, CloseBoxHidesWithoutAClickAndHoverRepaints) {
    MsgPopup& p = make();
    const Window w = shown(p);
    const ScreenRect r = placed(w);
    const PopupGeometry g = popup_geometry(1);
    const PopupColors k = popup_night_colors();
    // Pixel 291, 7 lies inside the box but clear of the cross, whose arms run about 5 each way
    // from 301, 17, so it shows the fill alone.
    const int bx = g.close_box.left + 1, by = g.close_box.top + 1;
    EXPECT_EQ(on_screen(w, bx, by), k[kSurface]);
    move(r.x + bx + 5, r.y + by + 5);
    EXPECT_TRUE(eventually([&] { return on_screen(w, bx, by) == k[kBorder]; }));
    move(r.x + 40, r.y + 40);
    EXPECT_TRUE(eventually([&] { return on_screen(w, bx, by) == k[kSurface]; }));
    click_at(r.x + bx + 5, r.y + by + 5);
    EXPECT_TRUE(eventually([&] { return !viewable(w); }));
    // Asked once the card is hidden, when the click has been dealt with; before that an empty
    // answer would prove nothing.
    EXPECT_FALSE(p.take_click());
    EXPECT_EQ(wakes_.load(), 0);
}

TEST_F(PopupX11, PressOutsideReleasedOverTheCardDoesNothing) {
    MsgPopup& p = make();
    const Window w = shown(p);
    const ScreenRect r = placed(w);
    move(100, 100);
    button(true);
    move(r.x + 40, r.y + 50);
    button(false);
    // A hover of the "×" after it shows the card has seen the release.
    const PopupGeometry g = popup_geometry(1);
    move(r.x + g.close_box.left + 5, r.y + g.close_box.top + 5);
    EXPECT_TRUE(eventually([&] {
        return on_screen(w, g.close_box.left + 1, g.close_box.top + 1) ==
               popup_night_colors()[kBorder];
    }));
    EXPECT_TRUE(viewable(w));
    // Pressed on the card, dragged off it and released there: nothing either.
    move(r.x + 40, r.y + 50);
    button(true);
    // X keeps the pointer grabbed for the window that got the press, so the card still hears of
    // the release out here.
    move(r.x - 100, r.y - 100);
    button(false);
    move(r.x + 40, r.y + 40);  // off the "×": the repaint shows the release was seen
    EXPECT_TRUE(eventually([&] {
        return on_screen(w, g.close_box.left + 1, g.close_box.top + 1) ==
               popup_night_colors()[kSurface];
    }));
    EXPECT_TRUE(viewable(w));
    EXPECT_FALSE(p.take_click());
    EXPECT_EQ(wakes_.load(), 0);
}

TEST_F(PopupX11, TimeoutHidesAndAShowRestartsIt) {
    MsgPopup& p = make(2000ms);
    const Window w = shown(p);
    const auto first_seen = std::chrono::steady_clock::now();  // the first timeout ends before +2 s
    // A second show half-way keeps the card up past the first timeout.
    std::this_thread::sleep_until(first_seen + 1000ms);
    PopupContent c = content();
    c.message = "İkinci mesaj";
    shown(p, c);
    // The second show came at about 1 s, so at 2.1 s the first timeout has passed and the
    // restarted one has about 0.9 s left.
    std::this_thread::sleep_until(first_seen + 2100ms);
    EXPECT_TRUE(viewable(w));
    EXPECT_TRUE(eventually([&] { return !viewable(w); }));
    EXPECT_FALSE(p.take_click());
    // A show while the card is up counts as well, but reuses the window: w from the first show is
    // the one that stayed and then went.
    EXPECT_EQ(p.shows(), 2u);
}

TEST_F(PopupX11, AShowBeforeTheWindowExistsIsShownOnce) {
    MsgPopup& p = make();
    EXPECT_FALSE(p.window());
    EXPECT_FALSE(p.snapshot_png(::testing::TempDir() + "never.png"));
    PopupContent c = content();
    c.colors.reset();  // night colours
    p.show(c);
    ASSERT_TRUE(eventually([&] { return p.window() && viewable(*p.window()); }));
    const Window w = *p.window();
    EXPECT_EQ(on_screen(w, 5, 40), popup_night_colors()[kSurface]);
    // Still once after the thread has had time to look at every wake-up.
    move(placed(w).x + 300, placed(w).y + 15);
    // The pointer at 300, 15 is over the close box. This repaint shows that the popup went on
    // handling events after the first showing, so a repeated one would be in the count below.
    EXPECT_TRUE(eventually([&] { return on_screen(w, 291, 7) == popup_night_colors()[kBorder]; }));
    EXPECT_EQ(p.shows(), 1u);
}

TEST_F(PopupX11, DayColoursAndRaiseWithoutAWindowManager) {
    MsgPopup& p = make();
    // Left unmapped, so that raise_window_x11 has to map it before it can have the focus.
    const Window main = plain_window(50, 50, 300, 200, false);
    PopupContent c = content();
    c.colors = popup_day_colors();
    c.main_window = main;
    const Window w = shown(p, c);
    EXPECT_EQ(on_screen(w, 5, 40), popup_day_colors()[kSurface]);
    const ScreenRect r = placed(w);
    click_at(r.x + 40, r.y + 50);
    ASSERT_TRUE(eventually([&] { return wakes_.load() == 1; }));
    const auto click = p.take_click();
    ASSERT_TRUE(click);
    // What the GUI thread does next: with no window manager the window is mapped and focused.
    raise_window_x11(main, click->x_time);
    EXPECT_TRUE(eventually([&] { return viewable(main); }));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    EXPECT_EQ(focus, main);
}

TEST(PopupPlace, MonitorChoice) {
    // The primary is listed second and is not at 0, 0, so rules that go by the primary, the origin
    // or the list order give different answers.
    const std::vector<MonitorInfo> two = {{{0, 0, 1920, 1080}, false},
                                          {{1920, 0, 1280, 1024}, true}};
    const ScreenRect whole{0, 0, 3200, 1080};
    struct Row {
        const char* name;
        std::vector<MonitorInfo> mons;
        std::optional<ScreenRect> main;
        bool minimised;
        std::optional<ScreenRect> work;
        ScreenRect expect;
    };
    // The window at x 1500..2100 has 420 columns on the left monitor and 180 on the right, so the
    // larger share wins. The work area spans y 30..1030, and the monitor's height of 1024 cuts it
    // to 1024 - 30 = 994. Without a primary, the monitor at the origin is listed second, so taking
    // the first entry would fail.
    const Row rows[] = {
        {"main window on the left",
         two,
         ScreenRect{100, 100, 800, 600},
         false,
         std::nullopt,
         {0, 0, 1920, 1080}},
        {"mostly on the left",
         two,
         ScreenRect{1500, 0, 600, 600},
         false,
         std::nullopt,
         {0, 0, 1920, 1080}},
        {"minimised: primary",
         two,
         ScreenRect{100, 100, 800, 600},
         true,
         std::nullopt,
         {1920, 0, 1280, 1024}},
        {"off every monitor: primary",
         two,
         ScreenRect{9000, 0, 10, 10},
         false,
         std::nullopt,
         {1920, 0, 1280, 1024}},
        {"work area clipped to the monitor",
         two,
         std::nullopt,
         false,
         ScreenRect{0, 30, 3200, 1000},
         {1920, 30, 1280, 994}},
        {"no primary: the one at 0,0",
         {{{1920, 0, 100, 100}, false}, {{0, 0, 1920, 1080}, false}},
         std::nullopt,
         false,
         std::nullopt,
         {0, 0, 1920, 1080}},
        {"no monitors: the screen", {}, std::nullopt, false, std::nullopt, whole},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(popup_work_area(r.mons, r.main, r.minimised, r.work, whole), r.expect);
    }
}

TEST(PopupPlace, XftDpi) {
    struct Row {
        const char* text;
        std::optional<double> dpi;
    };
    // A tab, a space or nothing may follow the colon, the last line needs no newline, and the
    // later of two entries wins. A value that is no number or is negative gives nullopt, and
    // Xft.dpix must not pass for Xft.dpi.
    const Row rows[] = {
        {"Xft.dpi:\t144\n", 144.0},
        {"Xcursor.size: 24\nXft.dpi: 120\nXft.hinting: 1\n", 120.0},
        {"Xft.dpi:96", 96.0},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0},
        {"Xft.dpi:\tlots\n", std::nullopt},
        {"Xft.dpi:\t-5\n", std::nullopt},
        {"Xft.dpix:\t144\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(parse_xft_dpi(r.text), r.dpi);
    }
}

}  // namespace
