/*
 * Follows the X server's mouse cursor over a connection of its own. open() subscribes to the
 * notices and takes the first serial and output rectangle; pump() then empties the event queue and
 * keeps both up to date. info() and wait() both go through pump(), so what info() drains is not
 * reported by a later wait(). picture() asks the server directly and moves the serial forward
 * itself, while screen_size() only returns the rectangle last stored.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#undef Status

#include "platform/cursor_x11.h"

#include <algorithm>

#include "platform/grab_x11.h"

namespace tavro::platform {

void unpremultiply_to_rgba(const std::uint8_t* bgra, std::size_t pixels, std::uint8_t* rgba) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* s = bgra + i * 4;
        std::uint8_t* d = rgba + i * 4;
        const unsigned a = s[3];
        // Full transparency has no colour to recover, and the division below needs a nonzero
        // alpha.
        if (a == 0) {
            d[0] = d[1] = d[2] = d[3] = 0;
            continue;
        }
        // Undoes the multiplication, rounding to nearest: colour 64 under alpha 128 gives (16320 +
        // 64) / 128 = 128. Colours above their alpha are capped at 255.
        auto un = [a](unsigned c) { return std::uint8_t(std::min(255u, (c * 255 + a / 2) / a)); };
        d[0] = un(s[2]);
        d[1] = un(s[1]);
        d[2] = un(s[0]);
        d[3] = std::uint8_t(a);
    }
}

Result<std::unique_ptr<XCursorReader>> XCursorReader::open() {
    auto conn = XConnection::open();
    if (!conn.ok()) return Error{conn.error()};
    std::unique_ptr<XCursorReader> r(new XCursorReader());
    r->conn_ = std::move(*conn);
    Display* d = r->conn_->get();
    int er = 0, ev = 0;
    if (!XFixesQueryExtension(d, &r->fixes_event_, &er)) return err("no XFIXES extension");
    XFixesSelectCursorInput(d, r->conn_->root(), XFixesDisplayCursorNotifyMask);
    // Only XFIXES is required. Without RandR rr_event_ stays -1 and pump() skips its test, so the
    // output rectangle remains the one read here.
    if (XRRQueryExtension(d, &ev, &er)) {
        r->rr_event_ = ev;
        XRRSelectInput(d, r->conn_->root(), RRScreenChangeNotifyMask);
    }
    r->xi_opcode_ = select_raw_motion(d, true);
    // Read after subscribing, so a change in between is still queued as a notice rather than lost.
    if (auto c = xfixes_cursor(d)) r->serial_ = c->serial;
    r->out_ = primary_output_rect(d);
    return r;
}

XCursorReader::~XCursorReader() = default;

unsigned XCursorReader::pump() {
    Display* d = conn_->get();
    unsigned seen = 0;
    // XNextEvent blocks on an empty queue, hence XPending before each call.
    while (!conn_->dead() && XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        // The server assigns each extension its first event number, so types are compared as base
        // plus offset.
        if (ev.type == fixes_event_ + XFixesCursorNotify) {
            serial_ = reinterpret_cast<XFixesCursorNotifyEvent&>(ev).cursor_serial;
            seen |= kCursor;
        } else if (rr_event_ >= 0 && ev.type == rr_event_ + RRScreenChangeNotify) {
            // Xlib keeps its own copy of the screen size, which this call refreshes.
            XRRUpdateConfiguration(&ev);
            seen |= kScreen;
        } else if (xi_opcode_ >= 0 && ev.type == GenericEvent &&
                   ev.xcookie.extension == xi_opcode_) {
            seen |= kMotion;
        }
    }
    // Once after the queue is empty, so a burst of notices costs a single query.
    if ((seen & kScreen) && !conn_->dead()) out_ = primary_output_rect(d);
    return seen;
}

XCursorInfo XCursorReader::info() {
    if (conn_->dead()) return {};
    pump();
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    const bool here =
        XQueryPointer(conn_->get(), conn_->root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
    if (conn_->dead()) return {};
    // On another screen the coordinates belong to that screen's root.
    if (!here) return XCursorInfo{serial_, 0, 0, serial_ != 0, false};
    // With the primary output at x = 1920, a pointer at 2000 is reported as 80; one on an output
    // further left comes out negative.
    return XCursorInfo{serial_, rx - out_.x, ry - out_.y, serial_ != 0, true};
}

std::pair<int, int> XCursorReader::screen_size() {
    if (conn_->dead()) return {0, 0};
    return {std::max(out_.width, 0), std::max(out_.height, 0)};
}

std::optional<XCursorPicture> XCursorReader::picture() {
    if (conn_->dead()) return std::nullopt;
    auto c = xfixes_cursor(conn_->get());
    if (!c) return std::nullopt;
    // Newer than any notice still queued for an older cursor: the next info() names it.
    serial_ = c->serial;
    XCursorPicture p;
    p.serial = c->serial;
    p.width = c->picture.width;
    p.height = c->picture.height;
    // A negative hot spot would wrap to a huge unsigned number.
    p.hot_x = std::uint32_t(std::max(c->picture.hot_x, 0));
    p.hot_y = std::uint32_t(std::max(c->picture.hot_y, 0));
    p.rgba.resize(c->picture.bgra.size());
    unpremultiply_to_rgba(c->picture.bgra.data(), std::size_t(p.width) * p.height, p.rgba.data());
    return p;
}

unsigned XCursorReader::wait(std::chrono::steady_clock::time_point deadline, const WakeFd& wake) {
    const int fd = ConnectionNumber(conn_->get());
    for (;;) {
        // Drained before sleeping: Xlib may already have read events into its own queue, and the
        // socket would then not turn readable for them.
        const unsigned seen = pump();
        if (seen) return seen;
        // Worked out anew each round, so traffic that yields no event of interest does not extend
        // the deadline.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return 0;
        // A dead server has nothing more to say: only the wake or the deadline end this.
        if (wait_fd_or_wake(conn_->dead() ? -1 : fd, wake, left) != WaitOutcome::Readable) return 0;
    }
}

}  // namespace tavro::platform
