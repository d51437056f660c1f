/*
 * Captures the primary X11 output into a CaptureFrame in two ways. The shared-memory grabber sets
 * up its segment and event sources in create; each grab then drains events, rereads the screen
 * only after damage, fills or lends the pixels, and draws the cursor over pixels it has saved, so
 * a pointer move alone needs no new read. The saved pixels, the last cursor state and the address
 * last filled carry over from grab to grab. The XGetImage grabber keeps no picture between calls,
 * and create also uses it to judge whether a blank first image is real.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#undef Status

#include "platform/grab_x11.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavro::platform {

namespace {

// Either variable is enough; an empty WAYLAND_DISPLAY counts as unset.
bool wayland_session() {
    const char* wd = std::getenv("WAYLAND_DISPLAY");
    const char* st = std::getenv("XDG_SESSION_TYPE");
    return (wd && *wd) || (st && std::strcmp(st, "wayland") == 0);
}

// Our frames are BGRA in memory: 32 bits a pixel, least significant byte first, and the
// usual 8-8-8 masks.
bool bgra_image(const XImage* im) {
    return im->bits_per_pixel == 32 && im->byte_order == LSBFirst && im->red_mask == 0xff0000 &&
           im->green_mask == 0xff00 && im->blue_mask == 0xff;
}

}  // namespace

std::optional<XFixesCursor> xfixes_cursor(Display* dpy) {
    XErrorTrap trap;
    XFixesCursorImage* ci = XFixesGetCursorImage(dpy);
    if (!ci) return std::nullopt;
    std::optional<XFixesCursor> out;
    // A picture outside these sides gives nothing rather than a cropped one, and the X image is
    // still freed below.
    if (ci->width >= 1 && ci->width <= 512 && ci->height >= 1 && ci->height <= 512) {
        XFixesCursor c;
        c.serial = ci->cursor_serial;
        c.x = ci->x;
        c.y = ci->y;
        c.picture.width = ci->width;
        c.picture.height = ci->height;
        c.picture.hot_x = ci->xhot;
        c.picture.hot_y = ci->yhot;
        const std::size_t n = std::size_t(ci->width) * ci->height;
        c.picture.bgra.resize(n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            // Each pixel is an unsigned long of which only the low 32 bits are ARGB.
            const std::uint32_t p = std::uint32_t(ci->pixels[i] & 0xffffffffUL);
            std::uint8_t* d = &c.picture.bgra[i * 4];
            // Shifting writes B, G, R, A whatever the host's byte order: 0x80402010 becomes the
            // bytes 10 20 40 80.
            d[0] = std::uint8_t(p);
            d[1] = std::uint8_t(p >> 8);
            d[2] = std::uint8_t(p >> 16);
            d[3] = std::uint8_t(p >> 24);
        }
        out = std::move(c);
    }
    XFree(ci);
    return out;
}

// All state of one shared-memory grabber. create fills it step by step and may return at any step,
// so the destructor has to cope with a partly built object.
struct XShmGrabber::Impl {
    enum class Outcome { NoFrame, NewImage };
    // What decides whether the cursor must be redrawn. Every case in which it does not show uses
    // the default value, so those compare equal wherever the pointer is.
    struct CursorState {
        unsigned long serial = 0;
        int x = 0;
        int y = 0;
        bool visible = false;
        bool operator==(const CursorState&) const = default;
    };

    std::unique_ptr<XConnection> conn;
    XShmSegmentInfo shm{};
    bool shm_attached = false;
    XImage* image = nullptr;
    Damage damage = 0;
    // The server assigns each extension its event base at run time, and pump adds the extension's
    // own event code to it. For rr_event, -1 means RandR is absent.
    int damage_event = 0;
    int fixes_event = 0;
    int rr_event = -1;
    int xi_opcode = -1;  // raw motion selected (only while the cursor is drawn)
    OutputRect out;
    std::uint32_t scaled_w = 0, scaled_h = 0;
    unsigned threads = 1;
    bool damaged = false;
    bool geometry_dirty = false;
    bool moved = false;  // raw motion since the last wait
    // 0 until a cursor has been seen; cursor_state then shows none.
    unsigned long current_serial = 0;
    // The picture of `cache_serial`; `cache_ok` false when reading it failed, so the next
    // change tries again.
    PremulCursor cache;
    unsigned long cache_serial = 0;
    bool cache_ok = false;
    bool cache_empty = false;  // not one pixel to draw: a hidden cursor
    // The cursor state that the last filled frame was drawn for.
    CursorState last;
    bool cursor_overlay = true;
    // Unscaled and packed: frames view the shared image itself instead of a copy.
    bool direct = false;
    // The pixels this grabber filled last (to know the frame again), and what the cursor
    // drawn into them covered, so a cursor move repaints only that.
    const std::uint8_t* filled = nullptr;
    std::size_t filled_size = 0;
    PixelRect under_rect;
    std::vector<std::uint8_t> under;

    // Runs before conn's own destructor, so the connection is still open for the requests here.
    // The final XSync makes the server handle them before it closes.
    ~Impl() {
        Display* d = conn ? conn->get() : nullptr;
        if (d && damage) XDamageDestroy(d, damage);
        if (d && shm_attached) XShmDetach(d, &shm);
        if (image) {
            // The pixels belong to the segment; left in place, XDestroyImage would pass them to
            // free().
            image->data = nullptr;
            XDestroyImage(image);
        }
        if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
        if (d) XSync(d, False);
    }

    Display* dpy() const { return conn->get(); }

    std::string lost() const { return "access_lost: X connection lost"; }

    // Only sets flags. The requests that answer them wait until the queue is drained, so a burst
    // of damage events costs one read.
    void pump(XEvent& ev) {
        if (ev.type == damage_event + XDamageNotify) {
            damaged = true;
        } else if (ev.type == fixes_event + XFixesCursorNotify) {
            current_serial = reinterpret_cast<XFixesCursorNotifyEvent&>(ev).cursor_serial;
        } else if (rr_event >= 0 && ev.type == rr_event + RRScreenChangeNotify) {
            // Xlib keeps its own copy of the screen size, which this brings up to date from the
            // event.
            XRRUpdateConfiguration(&ev);
            geometry_dirty = true;
        } else if (xi_opcode >= 0 && ev.type == GenericEvent && ev.xcookie.extension == xi_opcode) {
            // The event's data is not fetched, since wait_change needs to know only that there was
            // motion.
            moved = true;
        }
    }

    void pump_pending() {
        // XPending also flushes our requests and reads what the socket holds. Ending at 0 means no
        // event sits in Xlib's queue, where a poll on the descriptor would not see it.
        while (!conn->dead() && XPending(dpy()) > 0) {
            XEvent ev;
            XNextEvent(dpy(), &ev);
            pump(ev);
        }
    }

    // Checks the output after a screen change; a new size means this grabber is done.
    Status check_geometry() {
        geometry_dirty = false;
        const OutputRect r = primary_output_rect(dpy());
        if (conn->dead()) return err(lost());
        if (r.width != out.width || r.height != out.height) {
            return err("access_lost: mode changed " + std::to_string(r.width) + "x" +
                       std::to_string(r.height));
        }
        // The same size at another place is accepted: the segment still fits and only the origin
        // of the reads moves, for example from x=0 to x=1920.
        out = r;
        return {};
    }

    // The screen into the shared image; the frame is filled from it afterwards.
    Status read_image() {
        XErrorTrap trap;
        const int ok = XShmGetImage(dpy(), conn->root(), image, out.x, out.y, AllPlanes);
        if (conn->dead()) return err(lost());
        // The failure may come from a screen change whose event has not been handled yet, so the
        // geometry is asked first for the more exact reason.
        if (!ok || trap.code() != 0) {
            Status g = check_geometry();
            if (!g.ok()) return g;
            return err("access_lost: XShmGetImage failed");
        }
        return {};
    }

    std::uint8_t* shm_pixels() const { return reinterpret_cast<std::uint8_t*>(image->data); }

    // The image of the last read into the frame: lent as it is when no scaling is needed
    // (the next read replaces it, after the caller is done with this frame), else the one
    // copy, scaled straight into the frame's bytes.
    void fill(CaptureFrame& frame) {
        frame.width = scaled_w;
        frame.height = scaled_h;
        if (direct) {
            // Swapping with an empty vector gives the buffer back, where clear() would keep its
            // capacity.
            if (!frame.data.empty()) std::vector<std::uint8_t>().swap(frame.data);
            frame.view = shm_pixels();
        } else {
            frame.view = nullptr;
            frame.data.resize(std::size_t(scaled_w) * scaled_h * 4);
            scale_copy(shm_pixels(), std::size_t(image->bytes_per_line) * out.height, out.width,
                       out.height, image->bytes_per_line, frame.data.data(), frame.data.size(),
                       scaled_w, scaled_h, threads);
        }
        // A lent image keeps the cursor drawn into it; a fresh copy has none.
        if (!direct) under_rect = {};
    }

    // Where the cursor is drawn: the shared image when it is lent, else the frame's bytes.
    std::uint8_t* canvas(CaptureFrame& frame) const {
        return direct ? shm_pixels() : frame.data.data();
    }

    // Waits for damage up to the timeout, then reads. The deadline is fixed once, so cursor events
    // that wake the poll neither end the wait nor prolong it. A geometry change ends it early, but
    // without damage still gives NoFrame.
    Result<Outcome> acquire(int timeout_ms) {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
        const int fd = ConnectionNumber(dpy());
        for (;;) {
            pump_pending();
            if (conn->dead()) return err(lost());
            if (damaged || geometry_dirty) break;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now())
                    .count();
            // The cast to milliseconds rounds down, so a remainder under 1 ms counts as over
            // instead of spinning on polls of 0 ms.
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
        if (geometry_dirty) {
            Status g = check_geometry();
            if (!g.ok()) return Error{g.error()};
        }
        if (!damaged) return Outcome::NoFrame;
        damaged = false;
        // Subtract before reading so that drawing during the read wakes the next grab.
        XDamageSubtract(dpy(), damage, None, None);
        Status s = read_image();
        if (!s.ok()) return Error{s.error()};
        return Outcome::NewImage;
    }

    void fetch_cursor() {
        // A failed read leaves this serial with cache_ok false: cursor_state then does not ask
        // again for the same cursor, while draw_cursor does.
        cache_serial = current_serial;
        cache_ok = false;
        auto c = xfixes_cursor(dpy());
        if (!c) return;
        cache = std::move(c->picture);
        // The picture may be newer than the last notify we read.
        cache_serial = c->serial;
        current_serial = c->serial;
        cache_ok = true;
        // Colours are premultiplied, so a fully transparent picture is all zero bytes.
        cache_empty = std::all_of(cache.bgra.begin(), cache.bgra.end(),
                                  [](std::uint8_t b) { return b == 0; });
    }

    // The cursor as it should appear in the frame: nothing while it is not drawn, is on
    // another screen, has no picture or an empty one; moving a cursor that does not show
    // changes nothing.
    CursorState cursor_state() {
        if (!cursor_overlay) return {};
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy(), conn->root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
            return {};
        if (current_serial == 0) return {};
        if (cache_serial != current_serial) fetch_cursor();
        if (cache_ok && cache_empty) return {};
        return CursorState{current_serial, rx, ry, true};
    }

    // Compares size and address, not contents. A caller that wants the cheap path must hand back
    // the same frame with its pixels unaltered.
    bool holds_our_frame(const CaptureFrame& frame) const {
        return frame.width == scaled_w && frame.height == scaled_h &&
               frame.bytes() == std::size_t(scaled_w) * scaled_h * 4 && frame.pixels() == filled &&
               frame.bytes() == filled_size;
    }

    void copy_rect(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src,
                   std::size_t src_stride, const PixelRect& r) {
        for (std::uint32_t row = 0; row < r.height; ++row)
            std::memcpy(dst + row * dst_stride, src + row * src_stride, std::size_t(r.width) * 4);
    }

    // Undoes draw_cursor; a width of 0 means nothing is drawn. The rectangle is cleared afterwards
    // so that a second call cannot paste old pixels over a newer image.
    void restore_under(CaptureFrame& frame) {
        if (under_rect.width == 0) return;
        const std::size_t stride = std::size_t(frame.width) * 4;
        // With a canvas 1920 wide the stride is 7680, so a rectangle at x=10, y=2 starts at byte 2
        // * 7680 + 40 = 15400. The saved copy is packed and has its own, shorter stride.
        copy_rect(canvas(frame) + under_rect.y * stride + std::size_t(under_rect.x) * 4, stride,
                  under.data(), std::size_t(under_rect.width) * 4, under_rect);
        under_rect = {};
    }

    void draw_cursor(CaptureFrame& frame, const CursorState& c) {
        if (!c.visible) return;
        // If this brings a newer cursor than c describes, current_serial moves on with it and no
        // longer matches the state kept in last, so the next grab draws again.
        if (!cache_ok || cache_serial != c.serial) fetch_cursor();
        if (!cache_ok || cache_empty) return;
        // Root coordinates are made relative to the output: a pointer at 2000 on an output that
        // starts at 1920 is at 80.
        const PixelRect r = cursor_area(frame.width, frame.height, out.width, out.height, cache,
                                        c.x - out.x, c.y - out.y);
        if (r.width == 0) return;
        std::uint8_t* px = canvas(frame);
        const std::size_t stride = std::size_t(frame.width) * 4;
        under.resize(std::size_t(r.width) * r.height * 4);
        // The save has to come before compose_cursor, or the pixels put back later would already
        // contain the cursor.
        copy_rect(under.data(), std::size_t(r.width) * 4, px + r.y * stride + std::size_t(r.x) * 4,
                  stride, r);
        under_rect = r;
        compose_cursor(px, frame.width, frame.height, out.width, out.height, cache, c.x - out.x,
                       c.y - out.y);
    }

    Result<bool> grab_changed(CaptureFrame& frame) {
        auto outcome = acquire(XShmGrabber::kWaitMs);
        if (!outcome.ok()) return Error{outcome.error()};
        // Asked even when no image came, because a pointer move causes no damage.
        CursorState now = cursor_state();
        // Losing the connection during the queries would otherwise look like a hidden cursor.
        if (conn->dead()) return err(lost());
        const bool ours = holds_our_frame(frame);
        if (*outcome != Outcome::NewImage && now == last && ours) return false;
        // A new image, or a frame we did not fill: all of it from the shared image (which
        // still holds the last read). Only the cursor changed: undo the old one.
        if (*outcome == Outcome::NewImage) under_rect = {};  // the read replaced it all
        if (*outcome == Outcome::NewImage || !ours) fill(frame);
        // Has to stand between fill and draw_cursor. A lent image still carries the old cursor,
        // even when the frame handed in is not ours, and it must go before new pixels are saved.
        restore_under(frame);
        last = now;
        draw_cursor(frame, now);
        // Taken after fill, which may have moved the frame's buffer.
        filled = frame.pixels();
        filled_size = frame.bytes();
        return true;
    }

    // Only watches: damaged and geometry_dirty stay set, so the grab that follows finds them and
    // acts without waiting.
    ChangeWait wait_change(std::chrono::steady_clock::time_point deadline, const WakeFd& wake) {
        const int fd = ConnectionNumber(dpy());
        for (;;) {
            // Motion that an earlier grab drained is dropped here; that grab asked for the pointer
            // position after draining, so nothing is missed.
            moved = false;
            const unsigned long serial = current_serial;
            pump_pending();
            if (conn->dead() || damaged || geometry_dirty || moved ||
                (cursor_overlay && serial != current_serial))
                return ChangeWait::Changed;
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) return ChangeWait::Quiet;
            // A wake or the deadline gives Quiet. A readable socket may carry nothing of interest,
            // so the loop drains it and looks again.
            if (wait_fd_or_wake(fd, wake, left) != WaitOutcome::Readable) return ChangeWait::Quiet;
        }
    }

    void select_motion(bool on) {
        const int op = select_raw_motion(dpy(), on);
        // With -1, pump also ignores motion events still queued from before the switch.
        xi_opcode = on ? op : -1;
    }
};

XShmGrabber::XShmGrabber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XShmGrabber::~XShmGrabber() = default;

std::pair<std::uint32_t, std::uint32_t> XShmGrabber::size() const {
    return {impl_->scaled_w, impl_->scaled_h};
}

// Checks extensions, visual and output before making shared memory, and selects events before the
// first read, so that a change between the two is still reported.
Result<std::unique_ptr<XShmGrabber>> XShmGrabber::create() {
    if (wayland_session() && !std::getenv("TAVRO_DXGI_FORCE"))
        return err("remote (Wayland) session");
    auto conn = XConnection::open();
    if (!conn.ok()) return err("xshm: " + conn.error());
    auto impl = std::make_unique<Impl>();
    impl->conn = std::move(*conn);
    Display* d = impl->dpy();
    const Window root = impl->conn->root();
    int major = 0, minor = 0, ev = 0, er = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(d, &major, &minor, &pixmaps)) return err("xshm: no MIT-SHM extension");
    if (!XDamageQueryExtension(d, &impl->damage_event, &er))
        return err("xshm: no DAMAGE extension");
    if (!XFixesQueryExtension(d, &impl->fixes_event, &er)) return err("xshm: no XFIXES extension");
    // RandR is optional; without it a new size is noticed only when a read fails.
    if (XRRQueryExtension(d, &ev, &er)) impl->rr_event = ev;

    const int scr = DefaultScreen(d);
    Visual* vis = DefaultVisual(d, scr);
    const int depth = DefaultDepth(d, scr);
    if (vis->c_class != TrueColor || (depth != 24 && depth != 32))
        return err("xshm unsupported visual depth=" + std::to_string(depth));

    impl->out = primary_output_rect(d);
    if (impl->out.width <= 0 || impl->out.height <= 0) return err("no primary output");
    const OutputRect& o = impl->out;

    // Created without pixels because the segment's size depends on bytes_per_line, which this call
    // works out.
    impl->image = XShmCreateImage(d, vis, depth, ZPixmap, nullptr, &impl->shm, o.width, o.height);
    if (!impl->image) return err("xshm: XShmCreateImage failed");
    // A depth of 24 does not settle how pixels are stored, so the layout is checked on the image
    // itself.
    if (!bgra_image(impl->image))
        return err("xshm unsupported visual depth=" + std::to_string(depth) +
                   " bpp=" + std::to_string(impl->image->bits_per_pixel));
    const std::size_t bytes = std::size_t(impl->image->bytes_per_line) * o.height;
    // IPC_PRIVATE makes a new segment each time, and 0600 limits it to this user.
    impl->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (impl->shm.shmid < 0) return err("xshm: shmget failed");
    impl->shm.shmaddr = static_cast<char*>(shmat(impl->shm.shmid, nullptr, 0));
    if (impl->shm.shmaddr == reinterpret_cast<char*>(-1)) {
        impl->shm.shmaddr = nullptr;
        // With no attachment there is no last detach to free the segment, so it is removed at
        // once.
        shmctl(impl->shm.shmid, IPC_RMID, nullptr);
        return err("xshm: shmat failed");
    }
    impl->image->data = impl->shm.shmaddr;
    impl->shm.readOnly = False;
    {
        XErrorTrap trap;
        const int ok = XShmAttach(d, &impl->shm);
        // XShmAttach only queues its request. The server must have attached before the segment is
        // marked for removal, and an error arrives only with this round trip.
        const int code = trap.sync(d);
        // Marked for removal now: it goes away with the last detach, even after a crash.
        shmctl(impl->shm.shmid, IPC_RMID, nullptr);
        if (!ok || code != 0) return err("xshm: XShmAttach failed");
        // Set only on success, so the destructor detaches just what the server really holds.
        impl->shm_attached = true;
    }

    auto [sw, sh] = output_size(std::uint32_t(o.width), std::uint32_t(o.height));
    impl->scaled_w = sw;
    impl->scaled_h = sh;
    impl->threads = pixel_threads();
    // Lending needs rows without padding, since frames are read with a stride of width * 4: 5464
    // bytes at a width of 1366. Otherwise each frame is copied.
    impl->direct = sw == std::uint32_t(o.width) && sh == std::uint32_t(o.height) &&
                   impl->image->bytes_per_line == o.width * 4;

    // This level sends one event when the damaged region stops being empty, and no more until
    // XDamageSubtract empties it again.
    impl->damage = XDamageCreate(d, root, XDamageReportNonEmpty);
    XFixesSelectCursorInput(d, root, XFixesDisplayCursorNotifyMask);
    if (impl->rr_event >= 0) XRRSelectInput(d, root, RRScreenChangeNotifyMask);
    {
        XErrorTrap trap;
        // The requests above have no reply, so their errors show up only after a round trip.
        if (trap.sync(d) != 0) return err("xshm: DAMAGE setup failed");
    }
    impl->select_motion(true);
    // Notifies report changes only; without this first serial no cursor would be drawn until it
    // changed shape.
    if (auto c = xfixes_cursor(d)) impl->current_serial = c->serial;

    // First image now: proves the shared memory works with this server.
    XDamageSubtract(d, impl->damage, None, None);
    Status first = impl->read_image();
    if (!first.ok()) return Error{first.error()};
    CaptureFrame probe;
    impl->fill(probe);
    // A screen that really is black must not be refused, so the other grabber is asked. If that
    // one fails it answers false, and the blank image is refused.
    if (is_blank_frame(probe.pixels(), probe.bytes()) && !ximage_screen_is_blank())
        return err("blank initial frame");
    // The constructor is private, which make_unique could not reach.
    return std::unique_ptr<XShmGrabber>(new XShmGrabber(std::move(impl)));
}

Status XShmGrabber::grab(CaptureFrame& frame) {
    // Emptying the frame keeps holds_our_frame from recognising it, so it is filled even when
    // nothing on the screen changed.
    frame.data.clear();
    frame.view = nullptr;
    auto r = impl_->grab_changed(frame);
    if (!r.ok()) return Error{r.error()};
    return {};
}

Result<bool> XShmGrabber::grab_changed(CaptureFrame& frame) {
    return impl_->grab_changed(frame);
}

// Switching off takes the cursor away at the next grab: cursor_state then gives the hidden state,
// which differs from last, so the saved pixels go back and nothing is drawn over them.
void XShmGrabber::set_cursor_overlay(bool on) {
    if (impl_->cursor_overlay == on) return;
    impl_->cursor_overlay = on;
    // A state no real cursor has, so the next grab rebuilds the frame.
    impl_->last = Impl::CursorState{~0UL, INT_MIN, INT_MIN, true};
    // Pointer moves matter only while the cursor is drawn into the frames.
    if (!impl_->conn->dead()) impl_->select_motion(on);
}

ChangeWait XShmGrabber::wait_change(std::chrono::steady_clock::time_point deadline,
                                    const WakeFd& wake) {
    return impl_->wait_change(deadline, wake);
}

// ---- fallback

Result<std::unique_ptr<XImageGrabber>> XImageGrabber::create(bool baseline) {
    auto conn = XConnection::open();
    if (!conn.ok()) return err("no screen");
    std::unique_ptr<XImageGrabber> g(new XImageGrabber());
    g->conn_ = std::move(*conn);
    g->baseline_ = baseline;
    const OutputRect r = primary_output_rect(g->conn_->get());
    if (r.width <= 0 || r.height <= 0) return err("no screen");
    int ev = 0, er = 0;
    // Without XFixes the frames simply come without a cursor.
    g->have_fixes_ = XFixesQueryExtension(g->conn_->get(), &ev, &er);
    // Serves size() until the first grab, which works the size out again.
    auto [w, h] = output_size(std::uint32_t(r.width), std::uint32_t(r.height));
    g->out_w_ = w;
    g->out_h_ = h;
    return g;
}

XImageGrabber::~XImageGrabber() = default;

// Asks for the output on every call, so a new resolution changes the frame's size here instead of
// ending the grabber.
Status XImageGrabber::grab(CaptureFrame& frame) {
    Display* d = conn_->get();
    if (conn_->dead()) return err("X connection lost");
    const OutputRect r = primary_output_rect(d);
    if (conn_->dead()) return err("X connection lost");
    if (r.width <= 0 || r.height <= 0) return err("no screen");
    auto [ow, oh] = output_size(std::uint32_t(r.width), std::uint32_t(r.height));
    out_w_ = ow;
    out_h_ = oh;
    XImage* im = nullptr;
    {
        XErrorTrap trap;
        im = XGetImage(d, conn_->root(), r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes,
                       ZPixmap);
        if (conn_->dead()) {
            // An image can have arrived before the loss was noticed, and it is ours to free.
            if (im) XDestroyImage(im);
            return err("X connection lost");
        }
        if (!im) return err("XGetImage failed");
    }
    if (!bgra_image(im)) {
        XDestroyImage(im);
        return err("ximage unsupported visual");
    }
    frame.width = ow;
    frame.height = oh;
    frame.view = nullptr;
    frame.data.resize(std::size_t(ow) * oh * 4);
    // Each source row is bytes_per_line long, padding included. With baseline_ the scaling stays
    // on one thread.
    scale_copy(reinterpret_cast<const std::uint8_t*>(im->data),
               std::size_t(im->bytes_per_line) * r.height, std::uint32_t(r.width),
               std::uint32_t(r.height), std::size_t(im->bytes_per_line), frame.data.data(),
               frame.data.size(), ow, oh, baseline_ ? 1 : pixel_threads());
    XDestroyImage(im);
    // XGetImage leaves the cursor out, so it is drawn in after scaling. Failing to read it still
    // gives a good frame.
    if (cursor_overlay_ && have_fixes_) {
        if (auto c = xfixes_cursor(d))
            compose_cursor(frame, std::uint32_t(r.width), std::uint32_t(r.height), c->picture,
                           c->x - r.x, c->y - r.y);
    }
    return {};
}

Result<bool> XImageGrabber::grab_changed(CaptureFrame& frame) {
    Status s = grab(frame);
    if (!s.ok()) return Error{s.error()};
    return true;
}

bool ximage_screen_is_blank() {
    // Opens a connection of its own, so a grabber being set up keeps its X state untouched.
    auto g = XImageGrabber::create(false);
    if (!g.ok()) return false;
    CaptureFrame f;
    if (!(*g)->grab(f).ok() || f.width == 0) return false;
    return is_blank_frame(f.data.data(), f.data.size());
}

}  // namespace tavro::platform
