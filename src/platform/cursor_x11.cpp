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
        if (a == 0) {
            d[0] = d[1] = d[2] = d[3] = 0;
            continue;
        }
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
    if (XRRQueryExtension(d, &ev, &er)) {
        r->rr_event_ = ev;
        XRRSelectInput(d, r->conn_->root(), RRScreenChangeNotifyMask);
    }
    if (auto c = xfixes_cursor(d)) r->serial_ = c->serial;
    r->out_ = primary_output_rect(d);
    return r;
}

XCursorReader::~XCursorReader() = default;

void XCursorReader::pump() {
    Display* d = conn_->get();
    bool geometry = false;
    while (!conn_->dead() && XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == fixes_event_ + XFixesCursorNotify) {
            serial_ = reinterpret_cast<XFixesCursorNotifyEvent&>(ev).cursor_serial;
        } else if (rr_event_ >= 0 && ev.type == rr_event_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&ev);
            geometry = true;
        }
    }
    if (geometry && !conn_->dead()) out_ = primary_output_rect(d);
}

XCursorInfo XCursorReader::info() {
    if (conn_->dead()) return {};
    pump();
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(conn_->get(), conn_->root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask) ||
        conn_->dead())
        return {};
    return XCursorInfo{serial_, rx - out_.x, ry - out_.y, serial_ != 0};
}

std::pair<int, int> XCursorReader::screen_size() {
    if (conn_->dead()) return {0, 0};
    return {std::max(out_.width, 0), std::max(out_.height, 0)};
}

std::optional<XCursorPicture> XCursorReader::picture(unsigned long serial) {
    if (conn_->dead()) return std::nullopt;
    auto c = xfixes_cursor(conn_->get());
    if (!c || c->serial != serial) return std::nullopt;
    XCursorPicture p;
    p.width = c->picture.width;
    p.height = c->picture.height;
    p.hot_x = std::uint32_t(std::max(c->picture.hot_x, 0));
    p.hot_y = std::uint32_t(std::max(c->picture.hot_y, 0));
    p.rgba.resize(c->picture.bgra.size());
    unpremultiply_to_rgba(c->picture.bgra.data(), std::size_t(p.width) * p.height, p.rgba.data());
    return p;
}

}  // namespace tavro::platform
