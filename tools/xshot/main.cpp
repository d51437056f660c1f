// tavro-xshot: writes the root window of $DISPLAY (or a rectangle of it) as a PNG, so a
// screen under Xvfb can be looked at. Usage: tavro-xshot OUT.png [X Y W H]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/image.h"

// Copies the root window, or the given rectangle of it, from the X server into an RGBA picture and
// writes that as a PNG. A wrong argument count returns 2; failing to open the display, read the
// screen or write the file returns 1.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: tavro-xshot OUT.png [X Y W H]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tavro-xshot: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, root, &wa);
    int x = 0, y = 0, w = wa.width, h = wa.height;
    if (argc == 6) {
        x = std::atoi(argv[2]);
        y = std::atoi(argv[3]);
        w = std::atoi(argv[4]);
        h = std::atoi(argv[5]);
    }
    // The rectangle must lie within the screen: X reports a BadMatch error otherwise, and Xlib's
    // default handler exits the process before the null check.
    XImage* img = XGetImage(dpy, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (!img) {
        std::fprintf(stderr, "tavro-xshot: cannot read the screen\n");
        return 1;
    }
    tavro::RgbaImage out(w, h);
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const unsigned long p = XGetPixel(img, xx, yy);
            auto* d = &out.pixels[(static_cast<std::size_t>(yy) * w + xx) * 4];
            // Pixels are read as 0xRRGGBB, so 0x336699 becomes 51, 102, 153.
            d[0] = static_cast<std::uint8_t>((p >> 16) & 255);
            d[1] = static_cast<std::uint8_t>((p >> 8) & 255);
            d[2] = static_cast<std::uint8_t>(p & 255);
            // Alpha is set to opaque.
            d[3] = 255;
        }
    // The pixels are already copied, so the X resources can go before the PNG is written.
    XDestroyImage(img);
    XCloseDisplay(dpy);
    auto st = tavro::write_png(argv[1], out);
    if (!st) {
        std::fprintf(stderr, "tavro-xshot: %s\n", st.error().c_str());
        return 1;
    }
    return 0;
}
