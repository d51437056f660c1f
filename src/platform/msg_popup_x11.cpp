// The card's thread: one Display, one override-redirect window made once and only mapped
// and unmapped after that, a poll over the X connection and an eventfd (the GUI's show
// requests), and the hide timeout as the poll's timeout. Show requests and clicks pass
// through one locked record; the wake callback and nothing else runs outside the lock.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#undef Status
#undef CursorShape

#include "platform/msg_popup_x11.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <system_error>

#include "platform/x11_display.h"
#include "platform/xft_dpi.h"

namespace tavro::platform {

using Clock = std::chrono::steady_clock;

// Shared by the GUI's side and the card's thread. The mutex guards everything but `window`, which
// is atomic, and `wake_fd`, which is set before the thread starts and closed after it is joined.
struct MsgPopup::Shared {
    std::mutex mu;
    PopupContent content;
    bool pending_show = false;  // a show the thread has not carried out yet
    bool stop = false;
    std::optional<PopupClick> clicked;
    RgbaImage picture;  // last put on the screen
    std::atomic<unsigned long> window{0};
    int wake_fd = -1;

    // Adds one to the eventfd's counter. Several pokes before the thread reads it merge into one
    // wake-up, which is enough because the thread looks at the record and not at the count.
    void poke() const {
        if (wake_fd < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }
};

namespace {

// Right and bottom edges are exclusive, so rectangles that only touch give an empty result. Spans
// 0..1920 and 1800..2200 meet in x = 1800, width 120.
ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Widened before multiplying, so large rectangles do not overflow int.
long long area(const ScreenRect& r) {
    return static_cast<long long>(r.width) * r.height;
}

// False makes the server create a missing name, so a property nobody has set yet still gets an
// atom and simply reads as empty.
Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// The CARDINAL/WINDOW/ATOM list of a property, empty when absent.
std::vector<long> long_property(Display* d, Window w, Atom prop, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // Xlib returns format 32 items as C longs, even where a long has 64 bits, hence the cast
    // below. At most 1024 items are read, and a property of another type yields none.
    if (XGetWindowProperty(d, w, prop, 0, 1024, False, type, &actual, &format, &n, &after, &data) ==
            Success &&
        data && format == 32) {
        const long* v = reinterpret_cast<const long*>(data);
        out.assign(v, v + n);
    }
    if (data) XFree(data);
    return out;
}

// Monitor objects came with RandR 1.5. On an older server the list is empty, and popup_work_area
// falls back to the whole screen.
std::vector<MonitorInfo> monitors(Display* d, Window root) {
    std::vector<MonitorInfo> out;
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &ev, &er) || !XRRQueryVersion(d, &major, &minor)) return out;
    if (major < 1 || (major == 1 && minor < 5)) return out;
    int n = 0;
    XRRMonitorInfo* m = XRRGetMonitors(d, root, True, &n);
    for (int i = 0; m && i < n; ++i)
        out.push_back({{m[i].x, m[i].y, m[i].width, m[i].height}, m[i].primary != 0});
    if (m) XRRFreeMonitors(m);
    return out;
}

// _NET_WORKAREA holds x, y, width and height for each desktop in turn.
std::optional<ScreenRect> work_area(Display* d, Window root) {
    const auto wa = long_property(d, root, atom(d, "_NET_WORKAREA"), XA_CARDINAL);
    if (wa.size() < 4) return std::nullopt;
    const auto cur = long_property(d, root, atom(d, "_NET_CURRENT_DESKTOP"), XA_CARDINAL);
    std::size_t desk = cur.empty() ? 0 : static_cast<std::size_t>(cur[0]);
    // Desktop 2 needs items 8 to 11, so at least 12; a list with a single group of 4 is used for
    // it as desktop 0.
    if (desk * 4 + 4 > wa.size()) desk = 0;
    const long* r = &wa[desk * 4];
    if (r[2] <= 0 || r[3] <= 0) return std::nullopt;
    return ScreenRect{static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]),
                      static_cast<int>(r[3])};
}

struct MainWindowFacts {
    std::optional<ScreenRect> rect;
    bool minimised = false;
};

// Where the main window is and whether it is minimised; nothing when it does not exist.
MainWindowFacts main_window_facts(Display* d, Window root, std::optional<unsigned long> id) {
    MainWindowFacts f;
    if (!id || *id == 0) return f;
    const Window w = static_cast<Window>(*id);
    // The window may vanish between two of these requests, so errors are trapped and judged once,
    // after the last one; a single error discards the whole answer.
    XErrorTrap trap;
    XWindowAttributes a{};
    const bool have = XGetWindowAttributes(d, w, &a) != 0;
    int x = 0, y = 0;
    Window child = 0;
    // A window manager may put the window inside a frame, and a.x and a.y are then relative to
    // that frame. Translating the window's own origin gives root coordinates.
    const bool placed = have && XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    const Atom wm_state = atom(d, "WM_STATE");
    const auto state = have ? long_property(d, w, wm_state, wm_state) : std::vector<long>{};
    const auto net =
        have ? long_property(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM) : std::vector<long>{};
    if (trap.sync(d) != 0 || !have || !placed) return f;
    f.rect = ScreenRect{x, y, a.width, a.height};
    const long hidden = static_cast<long>(atom(d, "_NET_WM_STATE_HIDDEN"));
    // Window managers differ in how they show minimising, so one sign is enough: not viewable,
    // iconic in WM_STATE, or hidden in _NET_WM_STATE.
    f.minimised = a.map_state != IsViewable || (!state.empty() && state[0] == IconicState) ||
                  std::find(net.begin(), net.end(), hidden) != net.end();
    return f;
}

// The window's pixel layout for one 8-bit channel of a TrueColor visual.
struct Channel {
    int shift = 0;
    int bits = 8;
    // The lowest set bit gives the shift and the number of set bits the width: 0xf800 gives shift
    // 11 and 5 bits.
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        shift = std::countr_zero(mask);
        bits = std::popcount(mask);
    }
    unsigned long put(std::uint8_t v) const {
        // Scales by dropping or adding low bits. For 5 bits 255 becomes 31, for 10 bits 1020.
        const unsigned long x = bits >= 8 ? static_cast<unsigned long>(v) << (bits - 8)
                                          : static_cast<unsigned long>(v) >> (8 - bits);
        return x << shift;
    }
};

// Owns the card's window and its picture, and is used by the card's thread alone. create must
// succeed before show or handle is called. The Display and the options are borrowed and must
// outlive it.
class Card {
  public:
    Card(Display* d, const MsgPopupOptions& o) : d_(d), o_(o), painter_(o.fonts) {}
    // Each handle is tested because create can fail halfway. XDestroyImage frees the pixel buffer
    // too, which is why that comes from calloc.
    ~Card() {
        if (image_) XDestroyImage(image_);
        if (gc_) XFreeGC(d_, gc_);
        if (cursor_) XFreeCursor(d_, cursor_);
        if (win_) XDestroyWindow(d_, win_);
    }

    bool create() {
        const int scr = DefaultScreen(d_);
        root_ = RootWindow(d_, scr);
        XErrorTrap trap;
        cursor_ = XCreateFontCursor(d_, XC_hand2);
        XSetWindowAttributes a{};
        // The window manager neither places nor frames such a window, so the position computed in
        // show is used as it is.
        a.override_redirect = True;
        // Without a background the server does not clear the window before a picture is put, which
        // avoids a flash.
        a.background_pixmap = None;
        a.border_pixel = 0;
        a.cursor = cursor_;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       EnterWindowMask | LeaveWindowMask;
        // The size only has to be non-zero, as X requires; show sets the real one before the
        // window is mapped.
        win_ = XCreateWindow(
            d_, root_, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, CopyFromParent,
            CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWCursor | CWEventMask, &a);
        if (trap.sync(d_) != 0 || !win_) return false;
        char name[] = "TavroMsgPopup";
        XClassHint cls{name, name};
        XSetClassHint(d_, win_, &cls);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = False;  // never takes the focus
        XSetWMHints(d_, win_, &hints);
        const Atom type = atom(d_, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
        // Format 32 data is passed as C longs, which an Atom matches in size.
        XChangeProperty(d_, win_, atom(d_, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        gc_ = XCreateGC(d_, win_, 0, nullptr);
        int ev = 0, er = 0;
        have_shape_ = XShapeQueryExtension(d_, &ev, &er);
        return trap.sync(d_) == 0;
    }

    Window window() const { return win_; }
    bool visible() const { return visible_; }
    Clock::time_point deadline() const { return deadline_; }

    // Scale, monitors and the main window are read anew for each show, since they may have
    // changed. Calling it while the card is visible moves it, replaces the content and restarts
    // the timeout.
    void show(const PopupContent& c) {
        content_ = c;
        geo_ = popup_geometry(xft_scale(d_));
        const auto main = main_window_facts(d_, root_, c.main_window);
        const ScreenRect whole{0, 0, DisplayWidth(d_, DefaultScreen(d_)),
                               DisplayHeight(d_, DefaultScreen(d_))};
        const ScreenRect wa = popup_work_area(monitors(d_, root_), main.rect, main.minimised,
                                              work_area(d_, root_), whole);
        // Bottom right corner, one margin in: a work area 1920 wide at 0 with a card of 300 and a
        // margin of 16 gives x = 1604.
        const int x = wa.x + wa.width - geo_.width - geo_.margin;
        const int y = wa.y + wa.height - geo_.height - geo_.margin;
        // The mask depends on its size alone, so it is fetched again only when the scale changes
        // that size.
        if (mask_size_ != geo_.mascot_size) {
            mask_size_ = geo_.mascot_size;
            mask_ = o_.mascot_mask ? o_.mascot_mask(mask_size_) : std::vector<std::uint8_t>{};
        }
        hovered_ = false;
        // Position and shape are set before mapping, so the card does not appear in its former
        // place or outline.
        XMoveResizeWindow(d_, win_, x, y, static_cast<unsigned>(geo_.width),
                          static_cast<unsigned>(geo_.height));
        set_shape();
        XMapRaised(d_, win_);
        // Must be set before repaint, because put draws nothing while the card counts as hidden.
        visible_ = true;
        deadline_ = Clock::now() + o_.visible_for;
        repaint();
    }

    // Clearing the press keeps a release that arrives after the next show from counting as a
    // click.
    void hide() {
        if (!visible_) return;
        XUnmapWindow(d_, win_);
        visible_ = false;
        pressed_ = false;
        hovered_ = false;
    }

    // The X event; a body click comes back to the caller.
    std::optional<PopupClick> handle(const XEvent& e) {
        switch (e.type) {
            case Expose:
                // Exposures come in series and count tells how many follow. The whole picture is
                // put once, on the last.
                if (e.xexpose.count == 0) put();
                break;
            case MotionNotify:
                set_hovered(geo_.close_box.contains(e.xmotion.x, e.xmotion.y));
                break;
            case LeaveNotify:
                // Dragging off the card and back before releasing is therefore no click.
                pressed_ = false;
                set_hovered(false);
                break;
            case ButtonPress:
                if (e.xbutton.button == Button1) pressed_ = true;
                break;
            case ButtonRelease: {
                if (e.xbutton.button != Button1 || !pressed_) break;
                pressed_ = false;
                const int x = e.xbutton.x, y = e.xbutton.y;
                // Released off the card (it was pressed on it): nothing, as after a leave.
                if (x < 0 || y < 0 || x >= geo_.width || y >= geo_.height) break;
                // The card goes away for the close box and the body alike. hide leaves geo_ and
                // content_ untouched, so both are still valid below.
                hide();
                if (geo_.close_box.contains(x, y)) break;
                // The server time of the release is in the form raise_window_x11 takes as
                // `x_time`.
                return PopupClick{content_.sid, e.xbutton.time};
            }
            default:
                break;
        }
        return std::nullopt;
    }

    const RgbaImage& picture() const { return picture_; }
    // Grows with every repaint.
    std::uint64_t painted() const { return painted_; }

  private:
    // Pointer motion arrives in floods, so only a change of state costs a repaint.
    void set_hovered(bool h) {
        if (h == hovered_) return;
        hovered_ = h;
        if (visible_) repaint();
    }

    // Turns the shape into one-pixel-high runs. A row 0 0 1 1 1 0 gives one rectangle at x = 2,
    // width 3. Without the SHAPE extension the window stays rectangular.
    void set_shape() {
        if (!have_shape_) return;
        const auto shape = popup_shape(geo_);
        std::vector<XRectangle> rects;
        for (int y = 0; y < geo_.height; ++y) {
            int x = 0;
            while (x < geo_.width) {
                while (x < geo_.width && !shape[static_cast<std::size_t>(y) * geo_.width + x]) ++x;
                const int start = x;
                while (x < geo_.width && shape[static_cast<std::size_t>(y) * geo_.width + x]) ++x;
                if (x > start)
                    rects.push_back({static_cast<short>(start), static_cast<short>(y),
                                     static_cast<unsigned short>(x - start), 1});
            }
        }
        // YXBanded promises rectangles sorted by row and then by x, which the loops above produce;
        // a change to their order must change this flag.
        XShapeCombineRectangles(d_, win_, ShapeBounding, 0, 0, rects.data(),
                                static_cast<int>(rects.size()), ShapeSet, YXBanded);
    }

    // Paints off screen, converts to the server's pixel layout and puts the result. The new count
    // tells run that there is a picture to publish.
    void repaint() {
        PopupContentPaint p;
        p.title = content_.title;
        p.detail = content_.detail;
        p.message = content_.message;
        p.hint = content_.hint;
        p.colors = content_.colors.value_or(popup_night_colors());
        p.close_hovered = hovered_;
        p.mask = mask_;
        picture_ = painter_.paint(geo_, p).image;
        ++painted_;
        to_ximage();
        put();
    }

    void to_ximage() {
        const int scr = DefaultScreen(d_);
        Visual* vis = DefaultVisual(d_, scr);
        // The image is kept between repaints, as hovering repaints at the same size; a new scale
        // makes a new one.
        if (image_ && (image_->width != picture_.width || image_->height != picture_.height)) {
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (!image_) {
            image_ = XCreateImage(d_, vis, static_cast<unsigned>(DefaultDepth(d_, scr)), ZPixmap, 0,
                                  nullptr, static_cast<unsigned>(picture_.width),
                                  static_cast<unsigned>(picture_.height), 32, 0);
            if (!image_) return;
            // XCreateImage was given no buffer and a line length of 0, so it worked out
            // bytes_per_line itself and the buffer can be sized only now.
            image_->data = static_cast<char*>(
                std::calloc(static_cast<std::size_t>(image_->bytes_per_line), picture_.height));
            // With image_ back at null, put does nothing and the next repaint tries again.
            if (!image_->data) {
                XDestroyImage(image_);
                image_ = nullptr;
                return;
            }
        }
        // XPutPixel deals with byte order and pixel size. Alpha is left out, as the window's
        // outline comes from its shape.
        const Channel r(vis->red_mask), g(vis->green_mask), b(vis->blue_mask);
        const std::uint8_t* p = picture_.pixels.data();
        for (int y = 0; y < picture_.height; ++y)
            for (int x = 0; x < picture_.width; ++x, p += 4)
                XPutPixel(image_, x, y, r.put(p[0]) | g.put(p[1]) | b.put(p[2]));
    }

    void put() {
        if (!image_ || !visible_) return;
        XPutImage(d_, win_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(image_->width),
                  static_cast<unsigned>(image_->height));
    }

    Display* d_;
    const MsgPopupOptions& o_;
    PopupPainter painter_;
    Window root_ = 0;
    Window win_ = 0;
    GC gc_ = nullptr;
    Cursor cursor_ = 0;
    bool have_shape_ = false;
    XImage* image_ = nullptr;
    PopupContent content_;
    PopupGeometry geo_ = popup_geometry(1);
    std::vector<std::uint8_t> mask_;
    // No real size equals -1, so the first show fetches the mask.
    int mask_size_ = -1;
    RgbaImage picture_;
    bool visible_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    std::uint64_t painted_ = 0;
    Clock::time_point deadline_{};
};

}  // namespace

// Picks a monitor in order of preference: the one showing the largest part of the main window
// unless that is minimised, the primary one, the one holding the point 0,0, the first listed. With
// no monitors the whole screen stands in.
ScreenRect popup_work_area(const std::vector<MonitorInfo>& mons,
                           std::optional<ScreenRect> main_window, bool main_minimised,
                           std::optional<ScreenRect> work, ScreenRect whole_screen) {
    const MonitorInfo* pick = nullptr;
    if (main_window && !main_minimised) {
        long long best = 0;
        for (const auto& m : mons) {
            const long long a = area(intersect(m.rect, *main_window));
            // Strictly greater, so a window on no monitor picks none and a tie keeps the earlier
            // one. An 800 by 600 window with 500 columns on the left monitor compares 300000 with
            // 180000 and picks the left.
            if (a > best) {
                best = a;
                pick = &m;
            }
        }
    }
    for (const auto& m : mons)
        if (!pick && m.primary) pick = &m;
    for (const auto& m : mons)
        if (!pick && m.rect.x <= 0 && m.rect.y <= 0 && m.rect.x + m.rect.width > 0 &&
            m.rect.y + m.rect.height > 0)
            pick = &m;
    if (!pick && !mons.empty()) pick = &mons.front();
    const ScreenRect mon = pick ? pick->rect : whole_screen;
    // The work area may span several monitors, so it is cut to the chosen one: 3840 by 1040 at 0,0
    // and a monitor 1920 by 1080 at 1920,0 give 1920 by 1040 at 1920,0. Without an overlap the
    // full monitor is used.
    if (work) {
        const ScreenRect in = intersect(*work, mon);
        if (in.width > 0 && in.height > 0) return in;
    }
    return mon;
}

MsgPopup::MsgPopup(MsgPopupOptions options)
    : opts_(std::move(options)), sh_(std::make_unique<Shared>()) {
    sh_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The poke ends a poll that may have no timeout, and the descriptor is closed only after the join
// because the thread still polls it. The wake callback runs on that thread, so it must not destroy
// this object: a thread cannot join itself.
MsgPopup::~MsgPopup() {
    {
        std::lock_guard lk(sh_->mu);
        sh_->stop = true;
    }
    sh_->poke();
    if (thread_.joinable()) thread_.join();
    if (sh_->wake_fd >= 0) ::close(sh_->wake_fd);
}

// The latest content wins: two calls before the thread wakes give one card. The record is filled
// before the thread starts, so its first turn already finds the request.
void MsgPopup::show(PopupContent content) {
    {
        std::lock_guard lk(sh_->mu);
        sh_->content = std::move(content);
        sh_->pending_show = true;
    }
    std::call_once(started_, [this] {
        if (sh_->wake_fd < 0) return;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Not retried: the card simply does not appear.
        }
    });
    sh_->poke();
}

// Hands out a click once. A newer click replaces one not yet taken.
std::optional<PopupClick> MsgPopup::take_click() {
    std::lock_guard lk(sh_->mu);
    return std::exchange(sh_->clicked, std::nullopt);
}

// Zero stands for no window: not created yet, or the thread has ended.
std::optional<unsigned long> MsgPopup::window() const {
    const unsigned long w = sh_->window.load();
    if (!w) return std::nullopt;
    return w;
}

Status MsgPopup::snapshot_png(const std::string& path) const {
    RgbaImage pic;
    {
        // Only the copy is made under the lock, so writing the file does not hold up the card's
        // thread.
        std::lock_guard lk(sh_->mu);
        pic = sh_->picture;
    }
    if (!pic.valid()) return err("The notification card has not been shown yet.");
    return write_png(path, pic);
}

void MsgPopup::run() {
    pthread_setname_np(pthread_self(), "tavro-msgpopup");
    auto opened = XConnection::open(opts_.display.empty() ? nullptr : opts_.display.c_str());
    if (!opened) return;
    // Declared before the card, so it is destroyed after it and the card's destructor still has an
    // open Display.
    const std::unique_ptr<XConnection> conn = std::move(opened.value());
    Display* d = conn->get();
    Card card(d, opts_);
    if (!card.create()) return;
    sh_->window.store(card.window());
    const int xfd = ConnectionNumber(d);
    std::uint64_t published = 0;
    auto publish = [&] {
        // Events that repaint nothing skip the lock and the copy of the picture.
        if (card.painted() == published) return;
        published = card.painted();
        std::lock_guard lk(sh_->mu);
        sh_->picture = card.picture();
    };
    // Each turn takes a pending show, handles queued X events, sleeps in poll, then checks the
    // timeout. Stop is seen at the top, after the poke has ended the sleep.
    for (;;) {
        bool show_now = false;
        PopupContent content;
        {
            std::lock_guard lk(sh_->mu);
            if (sh_->stop) break;
            if (std::exchange(sh_->pending_show, false)) {
                show_now = true;
                // Copied so that the slow X work of showing runs without the lock and the GUI can
                // post the next request meanwhile.
                content = sh_->content;
            }
        }
        if (show_now) {
            card.show(content);
            shows_.fetch_add(1);
            publish();
        }
        while (!conn->dead() && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            const auto click = card.handle(e);
            publish();
            if (click) {
                XFlush(d);  // the card is gone before the main window comes up
                {
                    // The lock is released before wake is called, so the callback may call
                    // take_click without blocking on it.
                    std::lock_guard lk(sh_->mu);
                    sh_->clicked = click;
                }
                if (opts_.wake) opts_.wake();
            }
        }
        if (conn->dead()) break;
        XFlush(d);
        // A flush that had to wait for the server reads what arrives meanwhile into Xlib's
        // queue, where poll cannot see it: handle that first, or a click waits for the timeout.
        if (XEventsQueued(d, QueuedAlready) > 0) continue;
        // A hidden card has no deadline, so poll sleeps until an event or a poke.
        int timeout = -1;
        if (card.visible()) {
            const auto left = card.deadline() - Clock::now();
            // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin
            // until the deadline. A deadline already past gives 0.
            timeout = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {sh_->wake_fd, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        // A signal is no failure; the turn goes on with no descriptor marked ready.
        if (n < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            // The read sets the counter back to zero; otherwise poll would return at once on every
            // turn.
            std::uint64_t v;
            [[maybe_unused]] auto r = ::read(sh_->wake_fd, &v, sizeof v);
        }
        // Checked after every wake-up and not only when poll times out, so steady events cannot
        // keep the card up.
        if (card.visible() && Clock::now() >= card.deadline()) {
            card.hide();
            XFlush(d);
        }
    }
    // Withdrawn before the card's destructor destroys the window, so window() stops giving out its
    // id first.
    sh_->window.store(0);
}

// Uses a short-lived connection of its own, so it does not touch the card's Display, which belongs
// to the card's thread.
void raise_window_x11(unsigned long window, unsigned long x_time, const std::string& display) {
    if (window == 0) return;
    auto opened = XConnection::open(display.empty() ? nullptr : display.c_str());
    if (!opened) return;
    const std::unique_ptr<XConnection> conn = std::move(opened.value());
    Display* d = conn->get();
    const Window root = DefaultRootWindow(d);
    const Window w = static_cast<Window>(window);
    XErrorTrap trap;
    // A window manager that follows EWMH sets this property on the root window. With one,
    // activation is requested; without one, the window is raised and focused directly.
    const bool have_wm =
        !long_property(d, root, atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).empty();
    if (have_wm) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // source: an application
        // The time of the user's click lets the window manager tell this request from an older one
        // and not treat it as focus stealing.
        e.xclient.data.l[1] = static_cast<long>(x_time);
        e.xclient.data.l[2] = 0;
        // Sent to the root window with these masks because that is where the window manager
        // listens.
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        // Mapping comes first because X refuses the focus to a window that is not viewable.
        XMapRaised(d, w);
        XSync(d, False);
        XSetInputFocus(d, w, RevertToParent, static_cast<Time>(x_time));
    }
    // Waits until the server has handled the requests, so errors, such as for a window already
    // gone, arrive while the trap is still in place.
    trap.sync(d);
}

}  // namespace tavro::platform
