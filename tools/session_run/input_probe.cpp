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

namespace {

// The code point a keysym types, or 0: Latin-1 and Unicode keysyms, and the few legacy
// ones of the Turkish layout.
unsigned keysym_code_point(KeySym k) {
    if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff)) return static_cast<unsigned>(k);
    if ((k & 0xff000000) == 0x01000000) return static_cast<unsigned>(k & 0x00ffffff);
    switch (k) {
        case 0x2ab:
            return 0x11e;  // Gbreve
        case 0x2bb:
            return 0x11f;  // gbreve
        case 0x2a9:
            return 0x130;  // Iabovedot
        case 0x2b9:
            return 0x131;  // idotless
        case 0x1aa:
            return 0x15e;  // Scedilla
        case 0x1ba:
            return 0x15f;  // scedilla
        case 0x20ac:
            return 0x20ac;  // EuroSign
        default:
            return 0;
    }
}

std::string utf8(unsigned c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    }
    return s;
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
                    std::printf("text %s\n", utf8(c).c_str());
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
