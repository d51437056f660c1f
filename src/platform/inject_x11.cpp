/*
 * Turns fractional pointer positions, button and key changes into XTest requests on a connection
 * of its own. open refuses a server without XTEST but does without RandR, in which case the output
 * rectangle stays as first read. Each move first drains pending events so that it uses the current
 * rectangle. Requests are queued, and the caller ends a batch with flush.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#undef Status

#include "platform/inject_x11.h"

namespace tavro::platform {

Result<std::unique_ptr<XTestInput>> XTestInput::open() {
    auto conn = XConnection::open();
    if (!conn.ok()) return Error{conn.error()};
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!XTestQueryExtension((*conn)->get(), &ev, &er, &major, &minor))
        return err("no XTEST extension");
    std::unique_ptr<XTestInput> t(new XTestInput());
    t->conn_ = std::move(*conn);
    Display* d = t->conn_->get();
    if (XRRQueryExtension(d, &ev, &er)) {
        t->rr_event_ = ev;
        XRRSelectInput(d, t->conn_->root(), RRScreenChangeNotifyMask);
    }
    // Read now, on a live server: RandR's per-connection state is then made and released
    // with the connection even if the server dies later.
    t->out_ = primary_output_rect(d);
    return t;
}

void XTestInput::pump() {
    Display* d = conn_->get();
    // A burst of change events leads to one new read of the rectangle, after the queue is empty.
    bool changed = false;
    while (!conn_->dead() && XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (rr_event_ >= 0 && ev.type == rr_event_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&ev);
            changed = true;
        }
    }
    if (changed && !conn_->dead()) out_ = primary_output_rect(d);
}

unsigned long XTestInput::requests() const {
    // This is the sequence number of the next request, so callers compare two readings.
    return XNextRequest(conn_->get());
}

XTestInput::~XTestInput() = default;

void XTestInput::move_to(std::uint16_t fx, std::uint16_t fy) {
    if (conn_->dead()) return;
    pump();
    const OutputRect r = out_;
    if (r.width <= 0 || r.height <= 0 || conn_->dead()) return;
    // 0..65535 spans the output: 65535 lands on the last pixel.
    const int x = r.x + int(std::uint64_t(fx) * unsigned(r.width) / 65536);
    // With 1080 rows, 32768 gives 540 and 65535 gives 1079, each then shifted by the output's
    // origin.
    const int y = r.y + int(std::uint64_t(fy) * unsigned(r.height) / 65536);
    XTestFakeMotionEvent(conn_->get(), DefaultScreen(conn_->get()), x, y, CurrentTime);
}

void XTestInput::button(unsigned x_button, bool pressed) {
    if (conn_->dead()) return;
    XTestFakeButtonEvent(conn_->get(), x_button, pressed ? True : False, CurrentTime);
}

void XTestInput::key(unsigned x_keycode, bool pressed) {
    // X keycodes lie in 8..255; others are dropped here.
    if (conn_->dead() || x_keycode < 8 || x_keycode > 255) return;
    XTestFakeKeyEvent(conn_->get(), x_keycode, pressed ? True : False, CurrentTime);
}

void XTestInput::flush() {
    if (!conn_->dead()) XFlush(conn_->get());
}

}  // namespace tavro::platform
