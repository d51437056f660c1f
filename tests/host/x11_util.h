/*
 * Helpers that paint a known picture on the root window, resize the screen through RandR and score
 * how close two pictures are. test_pattern makes the BGRX bytes that put_root_image can draw, and
 * psnr compares two such buffers, for instance the pattern and a copy read back. The drawing and
 * resizing calls end in XSync, so the server has handled them before they return.
 */
#pragma once
// Drawing on and reshaping a test X server from the test itself.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
// Xlib macros that collide with our names.
#undef Status
#undef CursorShape

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tavro::test {

// BGRX pattern: gradients with a checkerboard, so scaling and JPEG both have work.
inline std::vector<std::uint8_t> test_pattern(int w, int h) {
    std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * w + x) * 4];
            // Integer division keeps the ramp below 255: at w = 2560, x = 1280 gives 127 and the
            // last column 254. The red squares are 160 pixels wide, so x = 0 gives 40 and x = 160
            // gives 210 in the top row.
            q[0] = std::uint8_t(x * 255 / w);
            q[1] = std::uint8_t(y * 255 / h);
            q[2] = std::uint8_t(((x / 160 + y / 160) % 2) ? 210 : 40);
            q[3] = 0;
        }
    return p;
}

inline void put_root_image(Display* d, const std::vector<std::uint8_t>& bgrx, int w, int h) {
    const int scr = DefaultScreen(d);
    // Must come from malloc, since XDestroyImage releases it with free. bgrx has to hold w * h * 4
    // bytes, as XPutImage reads that many from the copy.
    char* data = static_cast<char*>(std::malloc(bgrx.size()));
    std::memcpy(data, bgrx.data(), bgrx.size());
    XImage* im = XCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, 0,
                              data, unsigned(w), unsigned(h), 32, w * 4);
    // Says that blue, the first byte, is the lowest of each pixel; Xlib swaps if the server's
    // order differs.
    im->byte_order = LSBFirst;
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XPutImage(d, DefaultRootWindow(d), gc, im, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XFreeGC(d, gc);
    XDestroyImage(im);  // frees data
    XSync(d, False);
}

// Switches the single Xvfb output to a new mode of w x h and shrinks the screen to it.
inline bool set_screen_size(Display* d, int w, int h) {
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    if (!res || res->noutput < 1 || res->ncrtc < 1) return false;
    XRRModeInfo mi;
    std::memset(&mi, 0, sizeof mi);
    std::string name = std::to_string(w) + "x" + std::to_string(h) + "_t";
    mi.width = unsigned(w);
    mi.height = unsigned(h);
    mi.name = name.data();
    mi.nameLength = unsigned(name.size());
    mi.hTotal = unsigned(w);
    mi.vTotal = unsigned(h);
    // With totals equal to the visible size this is 60 Hz: 1280x720 gives 55,296,000 pixels a
    // second.
    mi.dotClock = 60UL * w * h;
    const RRMode mode = XRRCreateMode(d, root, &mi);
    XRRAddOutputMode(d, res->outputs[0], mode);
    // The output gets the smaller mode first, because the server refuses a screen smaller than an
    // active CRTC.
    const int st = XRRSetCrtcConfig(d, res, res->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0,
                                    res->outputs, 1);
    XRRSetScreenSize(d, root, w, h, DisplayWidthMM(d, 0), DisplayHeightMM(d, 0));
    XSync(d, False);
    XRRFreeScreenResources(res);
    return st == RRSetConfigSuccess;
}

inline double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double se = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // The fourth byte is padding and would dilute the error.
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
        ++n;
    }
    if (n == 0) return 0;
    // Identical pictures would divide by zero, so 99 stands for a perfect match. A constant
    // difference of 5 gives 10 * log10(65025 / 25), about 34.2 dB.
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

}  // namespace tavro::test
