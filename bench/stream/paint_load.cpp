// tavro-paint-load: the workload of stream_cpu.sh. Covers the X screen of $DISPLAY with a
// desktop-like picture (gradients and a checkerboard) and repaints
// it at 30 Hz: "all" shifts the whole picture every time, "part" only a 480x270 box in
// the middle, "none" paints once and then only keeps the window. A window mapped later
// (a tavro on the same display) is put back under it, so what is captured stays the workload.
// Runs until killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Twice the screen width, so a shifted view is one XPutImage from an offset.
std::uint8_t* make_picture(int w, int h) {
    auto* p = static_cast<std::uint8_t*>(std::malloc(std::size_t(2 * w) * h * 4));
    if (!p) return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * 2 * w + x) * 4];
            const int xx = x % w;
            q[0] = std::uint8_t(xx * 255 / w);
            q[1] = std::uint8_t(y * 255 / h);
            q[2] = std::uint8_t(((xx / 96 + y / 96) % 2) ? 200 : 50);
            q[3] = 0;
        }
    return p;
}

// Raises `win` again whenever another window came over it, and paints back the unshifted
// picture where that window was (the 30 Hz repaint draws its own part over it).
void stay_on_top(Display* d, Window win, GC gc, XImage* im, const XEvent& e) {
    if (e.type == VisibilityNotify && e.xvisibility.state != VisibilityUnobscured)
        XRaiseWindow(d, win);
    if (e.type == Expose) {
        const XExposeEvent& x = e.xexpose;
        XPutImage(d, win, gc, im, x.x, x.y, x.x, x.y, unsigned(x.width), unsigned(x.height));
    }
}

void sleep_until(timespec& next, long step_ns) {
    next.tv_nsec += step_ns;
    while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "all";
    if (mode != "all" && mode != "part" && mode != "none") {
        std::fprintf(stderr, "usage: tavro-paint-load all|part|none\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "tavro-paint-load: cannot open display\n");
        return 1;
    }
    const int scr = DefaultScreen(d);
    const int w = DisplayWidth(d, scr), h = DisplayHeight(d, scr);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(d, scr);
    attrs.event_mask = VisibilityChangeMask | ExposureMask;
    Window win = XCreateWindow(d, RootWindow(d, scr), 0, 0, unsigned(w), unsigned(h), 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XMapRaised(d, win);
    GC gc = XCreateGC(d, win, 0, nullptr);
    std::uint8_t* pixels = make_picture(w, h);
    if (!pixels) return 1;
    XImage* im =
        XCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, 0,
                     reinterpret_cast<char*>(pixels), unsigned(2 * w), unsigned(h), 32, 2 * w * 4);
    im->byte_order = LSBFirst;
    XPutImage(d, win, gc, im, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XSync(d, False);
    std::printf("painting %.*s %dx%d\n", int(mode.size()), mode.data(), w, h);
    std::fflush(stdout);

    if (mode == "none") {
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
            stay_on_top(d, win, gc, im, e);
        }
    }
    const int bw = 480, bh = 270, bx = (w - bw) / 2, by = (h - bh) / 2;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned n = 1;; ++n) {
        sleep_until(next, 1000000000L / 30);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            stay_on_top(d, win, gc, im, e);
        }
        const int shift = int((n * 7) % unsigned(w));
        if (mode == "all")
            XPutImage(d, win, gc, im, shift, 0, 0, 0, unsigned(w), unsigned(h));
        else
            XPutImage(d, win, gc, im, bx + shift, by, bx, by, unsigned(bw), unsigned(bh));
        XSync(d, False);
    }
}
