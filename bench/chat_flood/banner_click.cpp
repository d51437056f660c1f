// tavro-banner-click: clicks the host banner's "Pull back" button of a tavro window as a
// person would (XTest, like xdotool) and tells when, for chat_flood.sh. The button is
// found on the screen, not assumed: in the top band of the window, the longest run of
// pixels in the theme's danger colour (the button's fill; the banner's dot is far
// shorter).
//
// Usage: tavro-banner-click DISPLAY X Y WIDTH HEIGHT
// Prints "clicked X Y UNIX_SECONDS" (the release, to the microsecond), or fails.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The danger colour of the night and the day theme, as the unhovered button is filled.
bool danger(unsigned long px) {
    const int r = static_cast<int>((px >> 16) & 0xFF), g = static_cast<int>((px >> 8) & 0xFF),
              b = static_cast<int>(px & 0xFF);
    auto near = [&](int R, int G, int B) {
        return std::abs(r - R) <= 12 && std::abs(g - G) <= 12 && std::abs(b - B) <= 12;
    };
    return near(0xF0, 0x50, 0x6E) || near(0xC9, 0x30, 0x4F);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fputs("usage: tavro-banner-click DISPLAY X Y WIDTH HEIGHT\n", stderr);
        return 2;
    }
    Display* d = XOpenDisplay(argv[1]);
    if (!d) {
        std::fprintf(stderr, "tavro-banner-click: cannot open display %s\n", argv[1]);
        return 1;
    }
    const int x0 = std::atoi(argv[2]), y0 = std::atoi(argv[3]);
    const int w = std::atoi(argv[4]), band = std::atoi(argv[5]) / 4;
    if (w <= 0 || band <= 0) return 2;
    XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(w),
                            static_cast<unsigned>(band), AllPlanes, ZPixmap);
    if (!img) {
        std::fputs("tavro-banner-click: cannot read the screen\n", stderr);
        return 1;
    }
    int best_len = 0, best_x = 0, best_y = 0;
    for (int y = 0; y < band; ++y) {
        int run = 0;
        for (int x = 0; x <= w; ++x) {
            if (x < w && danger(XGetPixel(img, x, y))) {
                ++run;
                continue;
            }
            if (run > best_len) {
                best_len = run;
                best_x = x - run / 2;
                best_y = y;
            }
            run = 0;
        }
    }
    XDestroyImage(img);
    if (best_len < 24) {
        std::fputs("tavro-banner-click: no Pull back button on the screen\n", stderr);
        return 1;
    }
    // The middle of the button: a few rows below the longest run (the top of its fill).
    const int cx = x0 + best_x, cy = y0 + best_y + 6;
    // Pointer there, a press and a release, a moment apart as a hand makes them.
    XTestFakeMotionEvent(d, -1, cx, cy, CurrentTime);
    XSync(d, False);
    usleep(50000);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    usleep(30000);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::printf("clicked %d %d %ld.%06ld\n", cx, cy, static_cast<long>(tv.tv_sec),
                static_cast<long>(tv.tv_usec));
    XCloseDisplay(d);
    return 0;
}
