#include <gtest/gtest.h>
#include <turbojpeg.h>
// X headers after gtest: Xlib's macros (None, Bool) clash with gtest names.
#include "tests/host/x11_util.h"

#include <thread>

#include "net/host/capture_loop.h"
#include "net/host/cursor_loop.h"
#include "net/host/input.h"
#include "platform/grab_x11.h"
#include "tests/host/helpers.h"
#include "tests/host/xvfb.h"

namespace tavro::host {
namespace {

using namespace std::chrono_literals;

struct Lines {
    std::mutex mu;
    std::vector<std::string> v;
    LogFn fn() {
        return [this](const std::string& s) {
            std::lock_guard lk(mu);
            v.push_back(s);
        };
    }
    bool has(const std::string& s) {
        std::lock_guard lk(mu);
        for (auto& l : v)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
};

std::vector<std::uint8_t> scaled(const std::vector<std::uint8_t>& src, int sw, int sh, int dw,
                                 int dh) {
    std::vector<std::uint8_t> out(std::size_t(dw) * dh * 4);
    platform::scale_copy(src.data(), src.size(), sw, sh, std::size_t(sw) * 4, out.data(),
                         out.size(), dw, dh, 4);
    return out;
}

void paint(const std::vector<std::uint8_t>& img, int w, int h) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    test::put_root_image(d, img, w, h);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, w - 1, h - 1);
    XSync(d, False);
    XCloseDisplay(d);
}

// Paints the test pattern on the whole 2560x1440 screen; the frame the host should see.
std::vector<std::uint8_t> paint_pattern() {
    const auto pat = test::test_pattern(2560, 1440);
    paint(pat, 2560, 1440);
    return scaled(pat, 2560, 1440, 1920, 1080);
}

// A viewer in miniature: decodes every tile into its canvas and acknowledges each part.
struct Viewer {
    std::mutex mu;
    std::vector<std::uint8_t> canvas;
    std::uint32_t width = 0, height = 0;
    int frames = 0;
    int failed = 0;
    Sender<AckStamp> acks;
};

class ViewerSink final : public HostSink {
  public:
    explicit ViewerSink(std::shared_ptr<Viewer> v) : v_(std::move(v)), tj_(tjInitDecompress()) {}
    ~ViewerSink() override { tjDestroy(tj_); }
    bool frame(proto::peer::Frame part) override {
        std::lock_guard lk(v_->mu);
        if (part.width != v_->width || part.height != v_->height) {
            v_->width = part.width;
            v_->height = part.height;
            v_->canvas.assign(std::size_t(part.width) * part.height * 4, 0);
        }
        for (const proto::Tile& t : part.tiles) {
            std::uint8_t* dst = &v_->canvas[(std::size_t(t.y) * part.width + t.x) * 4];
            EXPECT_EQ(tjDecompress2(tj_, t.jpeg.data(), t.jpeg.size(), dst, t.w,
                                    int(part.width) * 4, t.h, TJPF_BGRX, 0),
                      0);
        }
        ++v_->frames;
        v_->acks.send(AckStamp{part.seq, std::chrono::steady_clock::now()});
        return true;
    }
    bool cursor_shape(proto::peer::CursorShape) override { return true; }
    bool cursor_pos(proto::peer::CursorPos) override { return true; }
    void capture_failed() override {
        std::lock_guard lk(v_->mu);
        ++v_->failed;
    }

  private:
    std::shared_ptr<Viewer> v_;
    tjhandle tj_;
};

struct Stream {
    std::shared_ptr<Viewer> viewer = std::make_shared<Viewer>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;

    void start(BackendPtr backend, LogFn log) {
        auto [tx, rx] = make_channel<AckStamp>();
        viewer->acks = std::move(tx);
        CaptureConfig cfg = capture_config_defaults(false);
        cfg.acks = std::move(rx);
        cfg.net = std::make_unique<ViewerSink>(viewer);
        cfg.backend = std::move(backend);
        cfg.stop = stop;
        cfg.log = std::move(log);
        thread = std::thread(capture_thread_loop, std::move(cfg));
    }
    // Polls `done` under the viewer's lock for at most `limit`.
    template <class F>
    bool wait(F done, Nanos limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lk(viewer->mu);
                if (done(*viewer)) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    ~Stream() {
        stop->store(true);
        if (thread.joinable()) thread.join();
    }
};

TEST(X11Capture, XShmFramesMatchThePatternAndTheCursorIsOverlaid) {
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    const auto want = paint_pattern();

    auto g = platform::XShmGrabber::create();
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ((*g)->size(), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    platform::CaptureFrame f;
    (*g)->set_cursor_overlay(false);
    auto r = (*g)->grab_changed(f);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(*r);
    EXPECT_EQ(f.data, want);
    r = (*g)->grab_changed(f);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);

    // The cursor (pointer in the bottom-right corner) appears when the overlay is on.
    (*g)->set_cursor_overlay(true);
    r = (*g)->grab_changed(f);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    EXPECT_NE(f.data, want);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < f.data.size(); i += 4)
        if (std::memcmp(&f.data[i], &want[i], 3) != 0) {
            ++differ;
            const std::size_t px = i / 4;
            EXPECT_GE(px % 1920, 1900u);
            EXPECT_GE(px / 1920, 1060u);
        }
    EXPECT_GT(differ, 0u);

    // Drawing into a client window wakes the grabber too (damage of the root's children).
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 300, 200, 100, 0, 0, 0);
    XMapWindow(d, win);
    XSync(d, False);
    (*g)->set_cursor_overlay(false);
    GC gc = XCreateGC(d, win, 0, nullptr);
    XSetForeground(d, gc, 0xff0000);
    bool red = false;
    for (int i = 0; i < 100 && !red; ++i) {
        XFillRectangle(d, win, gc, 0, 0, 200, 100);
        XSync(d, False);
        r = (*g)->grab_changed(f);
        ASSERT_TRUE(r.ok());
        // Screen (500, 340) is frame (375, 255).
        const std::uint8_t* p = &f.data[(255 * 1920 + 375) * 4];
        red = *r && p[2] == 255 && p[1] == 0 && p[0] == 0;
    }
    EXPECT_TRUE(red);
    XFreeGC(d, gc);
    XCloseDisplay(d);
}

// Pixels of `f` whose colour differs from `want` (the fourth byte is not compared).
std::vector<std::size_t> differing(const platform::CaptureFrame& f,
                                   const std::vector<std::uint8_t>& want) {
    std::vector<std::size_t> out;
    const std::uint8_t* p = f.pixels();
    for (std::size_t i = 0; i + 3 < f.bytes() && i + 3 < want.size(); i += 4)
        if (std::memcmp(p + i, &want[i], 3) != 0) out.push_back(i / 4);
    return out;
}

// Grabs until the grabber reports nothing new, so later answers are about what the test
// does next; false when the screen would not settle.
bool settle(platform::XShmGrabber& g, platform::CaptureFrame& f) {
    for (int i = 0; i < 50; ++i) {
        auto r = g.grab_changed(f);
        if (!r.ok()) return false;
        if (!*r) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(X11Capture, AnUnscaledScreenIsLentAndOnlyTheCursorIsRedrawn) {
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(test::set_screen_size(d, 1280, 720));
    const auto want = test::test_pattern(1280, 720);
    test::put_root_image(d, want, 1280, 720);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1279, 719);
    XSync(d, False);

    auto g = platform::XShmGrabber::create();
    ASSERT_TRUE(g.ok()) << g.error();
    platform::CaptureFrame f;
    (*g)->set_cursor_overlay(false);
    ASSERT_TRUE(settle(**g, f));
    EXPECT_NE(f.view, nullptr);  // no copy of the shared image
    EXPECT_TRUE(f.data.empty());
    EXPECT_EQ(f.width, 1280u);
    EXPECT_TRUE(differing(f, want).empty());

    (*g)->set_cursor_overlay(true);
    auto r = (*g)->grab_changed(f);
    ASSERT_TRUE(r.ok() && *r);
    auto near = [&](std::size_t px, std::size_t cx, std::size_t cy) {
        const std::size_t x0 = px % 1280, y0 = px / 1280;
        return x0 + 40 >= cx && x0 <= cx + 40 && y0 + 40 >= cy && y0 <= cy + 40;
    };
    auto in_corner = differing(f, want);
    EXPECT_FALSE(in_corner.empty());
    for (std::size_t px : in_corner) EXPECT_TRUE(near(px, 1279, 719)) << px;
    // The cursor moves: where it was is the screen again, and it is drawn where it is.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 200, 100);
    XSync(d, False);
    r = (*g)->grab_changed(f);
    ASSERT_TRUE(r.ok() && *r);
    auto moved = differing(f, want);
    EXPECT_FALSE(moved.empty());
    for (std::size_t px : moved) EXPECT_TRUE(near(px, 200, 100)) << px;
    (*g)->set_cursor_overlay(false);
    r = (*g)->grab_changed(f);
    ASSERT_TRUE(r.ok() && *r);
    EXPECT_TRUE(differing(f, want).empty());
    XCloseDisplay(d);
}

TEST(X11Capture, AHiddenCursorIsNotDrawnAndMovingItChangesNothing) {
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    const auto want = paint_pattern();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // An input-only window over the top left with a cursor of no pixels at all, as
    // programs hide the pointer.
    XSetWindowAttributes a{};
    Window win = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 800, 600, 0, 0, InputOnly,
                               CopyFromParent, 0, &a);
    unsigned char none[32] = {};
    Pixmap p = XCreateBitmapFromData(d, win, reinterpret_cast<char*>(none), 16, 16);
    XColor c{};
    Cursor hidden = XCreatePixmapCursor(d, p, p, &c, &c, 0, 0);
    XDefineCursor(d, win, hidden);
    XMapWindow(d, win);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 400, 300);
    XSync(d, False);

    auto g = platform::XShmGrabber::create();
    ASSERT_TRUE(g.ok()) << g.error();
    platform::CaptureFrame f;
    ASSERT_TRUE(settle(**g, f));
    EXPECT_TRUE(differing(f, want).empty());
    for (int i = 0; i < 5; ++i) {
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 100 + 50 * i, 200);
        XSync(d, False);
        auto r = (*g)->grab_changed(f);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(*r) << i;
    }
    // Out on the root window the cursor shows again.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 2000, 1200);
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
    auto r = (*g)->grab_changed(f);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    EXPECT_FALSE(differing(f, want).empty());
    XFreeCursor(d, hidden);
    XFreePixmap(d, p);
    XCloseDisplay(d);
}

TEST(X11Capture, StreamRebuildsThePictureWithinPsnrBound) {
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    const auto want = paint_pattern();
    Lines log;
    auto backend = make_capture_backend(false, log.fn());
    ASSERT_TRUE(backend.ok()) << backend.error();
    EXPECT_EQ((*backend)->name(), "xshm");
    Stream s;
    s.start(std::move(*backend), log.fn());
    double best = 0;
    const bool ok = s.wait([&](Viewer& v) {
        if (v.width != 1920 || v.height != 1080) return false;
        best = test::psnr(v.canvas, want);
        return best >= 32 && v.frames >= 2;
    });
    EXPECT_TRUE(ok) << "best PSNR " << best;
    EXPECT_TRUE(log.has("PERF host backend=xshm"));
}

TEST(X11Capture, ScreenShrinkRebuildsThePrimaryGrabber) {
    test::Xvfb x;
    ASSERT_TRUE(x.running());
    paint_pattern();
    Lines log;
    auto backend = make_capture_backend(false, log.fn());
    ASSERT_TRUE(backend.ok()) << backend.error();
    Stream s;
    s.start(std::move(*backend), log.fn());
    ASSERT_TRUE(s.wait([](Viewer& v) { return v.width == 1920 && v.frames >= 1; }));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(test::set_screen_size(d, 1280, 720));
    EXPECT_TRUE(s.wait([](Viewer& v) { return v.width == 1280 && v.height == 720; }));
    XCloseDisplay(d);
    EXPECT_TRUE(
        log.has("PERF host capture-error backend=xshm err=access_lost: mode changed 1280x720"));
    EXPECT_FALSE(log.has("rebuild-failed"));
    EXPECT_FALSE(log.has("backend=ximage"));
}

TEST(X11Capture, WithoutSharedMemoryTheFallbackServes) {
    test::Xvfb x({"-extension", "MIT-SHM"});
    ASSERT_TRUE(x.running());
    const auto want = paint_pattern();
    Lines log;
    auto backend = make_capture_backend(false, log.fn());
    ASSERT_TRUE(backend.ok()) << backend.error();
    EXPECT_EQ((*backend)->name(), "ximage");
    EXPECT_TRUE(log.has("PERF host dxgi-unavailable err=xshm: no MIT-SHM extension"));
    (*backend)->set_cursor_overlay(false);
    platform::CaptureFrame f;
    auto r = (*backend)->grab_changed(f);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(*r);
    EXPECT_EQ(f.data, want);
}

TEST(X11Capture, DeadServerEndsTheStreamNotTheProcess) {
    auto x = std::make_unique<test::Xvfb>();
    ASSERT_TRUE(x->running());
    paint_pattern();
    Lines log;
    auto backend = make_capture_backend(false, log.fn());
    ASSERT_TRUE(backend.ok()) << backend.error();
    auto cursor = make_cursor_source();
    auto injector = make_input_injector();
    Stream s;
    s.start(std::move(*backend), log.fn());
    ASSERT_TRUE(s.wait([](Viewer& v) { return v.frames >= 1; }));
    x->kill_now();
    EXPECT_TRUE(s.wait([](Viewer& v) { return v.failed == 1; }, 20s));
    s.thread.join();
    EXPECT_TRUE(log.has("err=access_lost: X connection lost"));
    // The other connections of the stream notice too, and carry on quietly.
    injector->inject(MouseMove{1, 2});
    injector->inject(Key{0, 1, 0x1e});
    injector->release_all();
    EXPECT_FALSE(cursor->cursor_info().visible);
    EXPECT_EQ(cursor->screen_size(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

}  // namespace
}  // namespace tavro::host
