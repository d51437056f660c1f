/*
 * Opens X11 connections and answers screen and input queries over them, turning Xlib's callback
 * errors into state the caller can read. Protocol errors land in a per-thread code that XErrorTrap
 * clears, syncs and returns; a broken connection sets a flag on its XConnection. XConnection::open
 * runs x11_init first, so the handlers are in place before a display exists. The RandR and XInput
 * helpers take a plain Display and leave its ownership with the caller.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#undef Status

#include "platform/x11_display.h"

#include <mutex>

namespace tavro::platform {

namespace {

thread_local int t_first_error = 0;

int record_error(Display*, XErrorEvent* e) {
    // Only the first error is kept, since later ones are often consequences of it.
    if (t_first_error == 0) t_first_error = e->error_code;
    return 0;
}

// The exit handler of the dead connection does the real work; returning here keeps
// Xlib from ending the process.
int io_error(Display*) {
    return 0;
}

}  // namespace

void x11_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(record_error);
        XSetIOErrorHandler(io_error);
    });
}

void XConnection::on_io_exit(Display*, void* self) {
    static_cast<XConnection*>(self)->dead_ = true;
}

Result<std::unique_ptr<XConnection>> XConnection::open(const char* name) {
    x11_init();
    std::unique_ptr<XConnection> c(new XConnection());
    c->dpy_ = XOpenDisplay(name);
    if (!c->dpy_) return err("cannot open X display");
    // Xlib keeps this raw pointer. It stays valid when the unique_ptr moves, because the object
    // itself does not change address.
    XSetIOErrorExitHandler(c->dpy_, &XConnection::on_io_exit, c.get());
    return c;
}

unsigned long XConnection::root() const {
    return DefaultRootWindow(dpy_);
}

XConnection::~XConnection() {
    if (dpy_) XCloseDisplay(dpy_);
}

XErrorTrap::XErrorTrap() {
    // The code belongs to the thread, not to the trap object: a new trap also clears what an
    // earlier one on this thread had recorded.
    t_first_error = 0;
}

int XErrorTrap::sync(Display* dpy) {
    // Requests are buffered and their errors arrive later, so the round trip is needed before the
    // code can be trusted to cover them.
    XSync(dpy, False);
    return t_first_error;
}

int XErrorTrap::code() const {
    return t_first_error;
}

OutputRect primary_output_rect(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    OutputRect whole{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)),
                     DisplayHeight(dpy, DefaultScreen(dpy))};
    int ev = 0, er = 0;
    if (!XRRQueryExtension(dpy, &ev, &er)) return whole;
    XErrorTrap trap;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    if (!res) return whole;
    OutputRect found;
    bool have = false;
    const RROutput primary = XRRGetOutputPrimary(dpy, root);
    auto crtc_rect = [&](RRCrtc crtc, OutputRect& out) {
        XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, crtc);
        if (!ci) return false;
        // A CRTC that is switched off has no mode and no area, and so never counts as a match.
        const bool ok = ci->mode != None && ci->width > 0 && ci->height > 0;
        if (ok) out = OutputRect{ci->x, ci->y, int(ci->width), int(ci->height)};
        XRRFreeCrtcInfo(ci);
        return ok;
    };
    if (primary != None) {
        XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, primary);
        if (oi) {
            if (oi->connection == RR_Connected && oi->crtc != None)
                have = crtc_rect(oi->crtc, found);
            XRRFreeOutputInfo(oi);
        }
    }
    for (int i = 0; !have && i < res->ncrtc; ++i) {
        OutputRect r;
        if (crtc_rect(res->crtcs[i], r) && r.x == 0 && r.y == 0) {
            found = r;
            have = true;
        }
    }
    XRRFreeScreenResources(res);
    // RandR answered but no output fits: the result is 0 by 0 here, not the whole root window as
    // in the early returns.
    return have ? found : OutputRect{};
}

int select_raw_motion(Display* dpy, bool on) {
    int opcode = 0, ev = 0, er = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &er)) return -1;
    // In and out values: the version we ask for goes in, the one the server supports comes back.
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2) return -1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    // With `on` false the mask stays empty, and selecting an empty mask drops the earlier
    // selection.
    if (on) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XErrorTrap trap;
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    return trap.sync(dpy) == 0 ? opcode : -1;
}

}  // namespace tavro::platform
