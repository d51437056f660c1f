// Asks the X server which keys and buttons are down (see held_input.h).
#include "tools/session_run/held_input.h"

#include <X11/Xlib.h>

namespace tavro::session_run {

// Opens its own connection to the display, asks for the key map and then the pointer mask in two
// separate requests, and closes the connection before returning the lists.
std::optional<HeldInput> held_input(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return std::nullopt;
    HeldInput out;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    // One bit per keycode, lowest bit first: keycode 38 is bit 6 of byte 4.
    for (int i = 0; i < 256; ++i)
        if (keys[i / 8] & (1 << (i % 8))) out.keys.push_back(i);
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    const unsigned bits[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    for (int b = 0; b < 5; ++b)
        if (mask & bits[b]) out.buttons.push_back(b + 1);
    XCloseDisplay(d);
    return out;
}

}  // namespace tavro::session_run
