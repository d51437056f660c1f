/*
 * Asks the X server about windows titled "Tavro" on behalf of tests that run the program as a
 * separate process. The class lookup opens a connection for each call and searches the root
 * window's direct children, while WmRequests keeps one open and reads the messages that reach the
 * root. Without a display the class comes back empty and the full-screen question is answered with
 * false.
 */
#include "tests/e2e/x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace tavro::testing {

namespace {

// Calls `f` with the display and the first top-level window titled "Tavro"; false when
// there is none.
template <class F>
bool with_tavro_window(F&& f) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    bool found = false;
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(d, kids[i], &name) && name && std::string(name) == "Tavro") {
                f(d, kids[i]);
                found = true;
            }
            if (name) XFree(name);
        }
        if (kids) XFree(kids);
    }
    XCloseDisplay(d);
    return found;
}

}  // namespace

std::string tavro_window_class() {
    std::string out;
    with_tavro_window([&](Display* d, Window w) {
        XClassHint hint{};
        if (XGetClassHint(d, w, &hint)) {
            // Xlib allocated both strings, so they are copied into `out` before being freed.
            out = std::string(hint.res_name) + "/" + hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    });
    return out;
}

WmRequests::WmRequests() : d_(XOpenDisplay(nullptr)) {
    if (d_) {
        // Requests to a window manager are sent to the root window with this mask among others.
        // The XSync makes the server take the selection before the constructor returns, so a
        // program started afterwards cannot ask unheard.
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
        XSync(d_, False);
    }
}

WmRequests::~WmRequests() {
    if (d_) XCloseDisplay(d_);
}

bool WmRequests::tavro_asked_fullscreen(int timeout_ms) {
    if (!d_) return false;
    const Atom state = XInternAtom(d_, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(d_, "_NET_WM_STATE_FULLSCREEN", False);
    for (int waited = 0; waited <= timeout_ms;) {
        // Xlib may already have read events into its own queue, where poll() on the socket would
        // not see them, so the queue is emptied before each wait.
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type != ClientMessage || e.xclient.message_type != state) continue;
            // data: action (1 = add), first property, second property
            if (e.xclient.data.l[0] != 1 || (static_cast<Atom>(e.xclient.data.l[1]) != full &&
                                             static_cast<Atom>(e.xclient.data.l[2]) != full))
                continue;
            char* name = nullptr;
            const bool ours =
                XFetchName(d_, e.xclient.window, &name) && name && std::string(name) == "Tavro";
            if (name) XFree(name);
            if (ours) return true;
        }
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        ::poll(&p, 1, 50);
        waited += 50;
    }
    return false;
}

}  // namespace tavro::testing
