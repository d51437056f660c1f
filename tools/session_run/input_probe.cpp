// tavro-input-probe: a plain X window that reports, one line each on standard output, the
// keys, characters, clicks and wheel notches it receives, so a scripted session can check
// what the host's injected input did. Painted in one flat colour so the window is easy to
// find in a picture of the screen; each character it gets adds a white mark, each click a
// green one and each wheel notch a blue one, so pictures show the input arriving. A click
// gives it the keyboard focus, as a window manager would. Usage: tavro-input-probe X Y W H
//   out: "ready", "key-down N" / "key-up N" (X keycodes), "text C" (UTF-8),
//        "button-down N" / "button-up N" (X buttons; 4 and 5 are the wheel)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text.h"

namespace {

// The code point a keysym types, or 0: Latin-1 and Unicode keysyms, and the few legacy
// ones of the Turkish layout.
unsigned keysym_code_point(KeySym k) {
    if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff)) return static_cast<unsigned>(k);
    if ((k & 0xff000000) == 0x01000000) return static_cast<unsigned>(k & 0x00ffffff);
    struct Legacy {
        KeySym sym;
        unsigned cp;
    };
    static constexpr Legacy kLegacy[] = {{0x2ab, 0x11e},  {0x2bb, 0x11f},  // G and g breve
                                         {0x2a9, 0x130},  {0x2b9, 0x131},  // I dot, dotless i
                                         {0x1aa, 0x15e},  {0x1ba, 0x15f},  // S and s cedilla
                                         {0x20ac, 0x20ac}};                // euro sign
    for (const Legacy& l : kLegacy)
        if (l.sym == k) return l.cp;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tavro-input-probe X Y W H\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tavro-input-probe: cannot open the display\n");
        return 1;
    }
    const int scr = DefaultScreen(dpy);
    XSetWindowAttributes wa{};
    wa.background_pixel = 0xE0409A;  // a colour no page of the program uses
    wa.override_redirect = True;     // stays where it is put: there is no window manager
    wa.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                    ExposureMask | StructureNotifyMask;
    const Window w =
        XCreateWindow(dpy, RootWindow(dpy, scr), std::atoi(argv[1]), std::atoi(argv[2]),
                      static_cast<unsigned>(std::atoi(argv[3])),
                      static_cast<unsigned>(std::atoi(argv[4])), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &wa);
    XStoreName(dpy, w, "tavro-input-probe");
    const GC gc = XCreateGC(dpy, w, 0, nullptr);
    const int width = std::atoi(argv[3]);
    int marks = 0;
    // One mark after another in rows along the top of the window.
    auto mark = [&](unsigned long colour) {
        const int per_row = std::max((width - 16) / 10, 1);
        XSetForeground(dpy, gc, colour);
        XFillRectangle(dpy, w, gc, 8 + (marks % per_row) * 10, 8 + (marks / per_row) * 20, 7, 14);
        ++marks;
    };
    XMapRaised(dpy, w);
    XFlush(dpy);
    bool ready = false;
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        switch (e.type) {
            case Expose:
                if (!ready) {
                    ready = true;
                    std::printf("ready\n");
                }
                break;
            case ButtonPress:
                XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
                std::printf("button-down %u\n", e.xbutton.button);
                mark(e.xbutton.button >= 4 ? 0x3070FF : 0x30D050);
                break;
            case ButtonRelease:
                std::printf("button-up %u\n", e.xbutton.button);
                break;
            case KeyPress: {
                std::printf("key-down %u\n", e.xkey.keycode);
                char buf[16];
                KeySym k = 0;
                XLookupString(&e.xkey, buf, sizeof buf, &k, nullptr);
                if (const unsigned c = keysym_code_point(k)) {
                    std::string text;
                    tavro::append_utf8(text, c);
                    std::printf("text %s\n", text.c_str());
                    mark(0xFFFFFF);
                }
                break;
            }
            case KeyRelease:
                std::printf("key-up %u\n", e.xkey.keycode);
                break;
            default:
                break;
        }
        std::fflush(stdout);
    }
}
