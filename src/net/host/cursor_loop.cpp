/*
 * Follows the mouse pointer and posts its picture and position to the sink apart from the video
 * frames. cursor_thread_loop alternates between CursorTracker::pass, which reads the source and
 * decides what to send, and a sleep until the source has news or a held position may go. A picture
 * is sent once and then named by its id in the positions, for as long as the tracker's ring
 * remembers it. Pictures are first brought down to 128 pixels a side by fit_cursor_image.
 */
#include "net/host/cursor_loop.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "net/host/stop.h"
#include "platform/cursor_x11.h"

namespace tavro::host {

using namespace std::chrono_literals;

// Small pictures are copied, larger ones averaged down with their proportions kept: 200x100 with
// hot spot x 50 has the factor 0.64 and becomes 128x64 with hot spot x 32. An empty size or too
// few bytes give nothing.
std::optional<CursorImage> fit_cursor_image(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                            std::uint32_t h, std::uint32_t hot_x,
                                            std::uint32_t hot_y) {
    if (w == 0 || h == 0 || rgba.size() < std::size_t(w) * h * 4) return std::nullopt;
    // A hot spot outside the picture moves to its edge, since valid_picture would refuse it.
    hot_x = std::min(hot_x, w - 1);
    hot_y = std::min(hot_y, h - 1);
    const std::uint32_t larger = std::max(w, h);
    CursorImage out;
    if (larger <= 128) {
        out.rgba.assign(rgba.begin(), rgba.begin() + std::ptrdiff_t(w) * h * 4);
        out.width = std::uint16_t(w);
        out.height = std::uint16_t(h);
        out.hot_x = std::uint16_t(hot_x);
        out.hot_y = std::uint16_t(hot_y);
        return out;
    }
    const double m = 128.0 / double(larger);
    // The lower bound keeps thin pictures alive: 1000x2 would scale to a height of 0.256 and round
    // to 0.
    auto fit = [](double v) { return std::uint32_t(std::clamp<double>(std::round(v), 1, 128)); };
    const std::uint32_t nw = fit(w * m), nh = fit(h * m);
    // The source pixels that output pixel i covers, as a half-open range. From 200 to 128, pixel 0
    // covers [0, 2) and pixel 1 covers [1, 4), so neighbours may share a source pixel. A range
    // holds at least one pixel, which keeps n above zero.
    auto box = [](std::uint32_t i, std::uint32_t src, std::uint32_t dst) {
        const std::uint64_t first = std::uint64_t(i) * src / dst;
        const std::uint64_t ceil_end = (std::uint64_t(i + 1) * src + dst - 1) / dst;
        const std::uint64_t end = std::max(std::min<std::uint64_t>(src, ceil_end), first + 1);
        return std::pair<std::uint64_t, std::uint64_t>{first, end};
    };
    out.rgba.assign(std::size_t(nw) * nh * 4, 0);
    for (std::uint32_t g = 0; g < nh; ++g) {
        const auto [r0, r1] = box(g, h, nh);
        for (std::uint32_t i = 0; i < nw; ++i) {
            const auto [c0, c1] = box(i, w, nw);
            std::uint64_t a = 0, n = 0, sum[3] = {0, 0, 0};
            for (std::uint64_t r = r0; r < r1; ++r) {
                for (std::uint64_t c = c0; c < c1; ++c) {
                    const std::uint8_t* p = &rgba[std::size_t((r * w + c) * 4)];
                    a += p[3];
                    ++n;
                    // Colours are weighted by alpha so that transparent pixels do not tint the
                    // edges. An opaque red pixel averaged with a transparent one stays at red 255
                    // and gets alpha 255 / 2 = 127.
                    for (int k = 0; k < 3; ++k) sum[k] += std::uint64_t(p[k]) * p[3];
                }
            }
            std::uint8_t* d = &out.rgba[(std::size_t(g) * nw + i) * 4];
            // A wholly transparent box keeps the zeros from the assign, which also avoids dividing
            // by zero.
            if (a > 0) {
                for (int k = 0; k < 3; ++k) d[k] = std::uint8_t(sum[k] / a);
                d[3] = std::uint8_t(a / n);
            }
        }
    }
    out.width = std::uint16_t(nw);
    out.height = std::uint16_t(nh);
    // Rounding may reach the width itself, so the result is held to the last column.
    out.hot_x = std::uint16_t(std::min<double>(nw - 1, std::round(hot_x * m)));
    out.hot_y = std::uint16_t(std::min<double>(nh - 1, std::round(hot_y * m)));
    return out;
}

namespace {

bool valid_picture(const CursorImage& c) {
    return c.width >= 1 && c.width <= 128 && c.height >= 1 && c.height <= 128 &&
           c.hot_x < c.width && c.hot_y < c.height &&
           c.rgba.size() == std::size_t(c.width) * c.height * 4;
}

// Maps the centre of a pixel to 0..65535, independent of the screen size: on 1920 pixels, 0
// becomes 17 and 1919 becomes 65518.
std::uint16_t fraction(std::int32_t v, std::int32_t size) {
    const double f = std::round((double(v) + 0.5) / double(size) * 65535.0);
    return std::uint16_t(std::clamp(f, 0.0, 65535.0));
}

class X11CursorSource final : public CursorSource {
  public:
    explicit X11CursorSource(std::unique_ptr<platform::XCursorReader> r) : r_(std::move(r)) {}
    CursorInfo cursor_info() override {
        if (!r_) return {};
        const platform::XCursorInfo i = r_->info();
        // A pointer on another X screen is off ours: a position outside it says so, and
        // the last position on our screen stays.
        if (!i.on_screen) return CursorInfo{i.serial, -1, -1, false};
        // Serial 0 counts as hidden, so the tracker asks for no picture.
        return CursorInfo{i.serial, i.x, i.y, i.visible && i.serial != 0};
    }
    std::pair<std::int32_t, std::int32_t> screen_size() override {
        if (!r_) return {0, 0};
        return r_->screen_size();
    }
    std::optional<CursorImage> cursor_image(std::uint64_t handle) override {
        if (!r_) return std::nullopt;
        auto p = r_->picture();
        // Bounds the work of scaling; a larger picture is treated as a failed one.
        if (!p || p->width > 1024 || p->height > 1024) return std::nullopt;
        auto img = fit_cursor_image(p->rgba, p->width, p->height, p->hot_x, p->hot_y);
        // The cursor may have changed since its serial was read: this picture is the one
        // the server gave with its own serial.
        if (img && p->serial != handle) img->handle = p->serial;
        return img;
    }
    CursorWait wait_event(Instant deadline, const WakeFd& wake) override {
        if (!r_) return CursorWait::Unsupported;
        const unsigned seen = r_->wait(deadline, wake);
        using R = platform::XCursorReader;
        // Tested before motion, because a move may have to wait for the position gap while a new
        // cursor is looked at immediately.
        if (seen & (R::kCursor | R::kScreen)) return CursorWait::Changed;
        if (seen & R::kMotion) return CursorWait::Moved;
        return CursorWait::Quiet;
    }

  private:
    std::unique_ptr<platform::XCursorReader> r_;
};

SteadyClock& steady() {
    static SteadyClock c;
    return c;
}

}  // namespace

// If the reader cannot be opened, the source still exists: its screen is 0 by 0, so the pointer is
// reported hidden, and the thread falls back to polling.
std::unique_ptr<CursorSource> make_cursor_source() {
    auto r = platform::XCursorReader::open();
    return std::make_unique<X11CursorSource>(r.ok() ? std::move(*r) : nullptr);
}

// Posts at most one shape and one position. False means that the sink took no more and the thread
// should end.
bool CursorTracker::pass(CursorSource& src, HostSink& net, Instant now, const LogFn& log) {
    const CursorInfo info = src.cursor_info();
    const auto [w, h] = src.screen_size();
    std::optional<proto::peer::CursorShape> shape;
    if (info.visible) {
        auto hit = std::find_if(ring_.begin(), ring_.end(),
                                [&](const auto& e) { return e.first == info.handle; });
        // A cursor still in the ring is named by its old id and its picture is not sent again.
        if (hit != ring_.end()) {
            current_ = hit->second;
        } else if (failed_ != info.handle) {
            auto img = src.cursor_image(info.handle);
            // Filed under the cursor it shows, which is newer when the cursor changed
            // since it was read: the handle asked for is then left to a later pass.
            const std::uint64_t key = img && img->handle ? img->handle : info.handle;
            // Looked up again because the key may differ from the handle asked for: if 7 was asked
            // for and the picture belongs to 8, already in the ring, the id of 8 is used and
            // nothing is sent.
            auto known = std::find_if(ring_.begin(), ring_.end(),
                                      [&](const auto& e) { return e.first == key; });
            if (img && valid_picture(*img) && known != ring_.end()) {
                current_ = known->second;
            } else if (img && valid_picture(*img)) {
                const std::uint32_t id = next_id_++;
                // The oldest entry goes first. If its cursor returns, it gets a new id and is sent
                // again.
                if (ring_.size() >= kRing) ring_.pop_front();
                ring_.emplace_back(key, id);
                shape = proto::peer::CursorShape{id,         img->width, img->height,
                                                 img->hot_x, img->hot_y, std::move(img->rgba)};
                current_ = id;
            } else {
                // Stops each pass from asking again for a picture that cannot be used. The
                // previous shape stays current.
                failed_ = key;
            }
        }
    }
    proto::peer::CursorPos pos;
    if (w > 0 && h > 0 && info.x >= 0 && info.x < w && info.y >= 0 && info.y < h) {
        last_x_ = fraction(info.x, w);
        last_y_ = fraction(info.y, h);
        // A pointer without any shape yet stays hidden, as there is nothing to draw.
        pos.visible = info.visible && current_.has_value();
    } else {
        pos.visible = false;
    }
    // Off the screen, the last position inside it goes out with visible false.
    pos.x = last_x_;
    pos.y = last_y_;
    pos.shape = current_.value_or(0);
    const bool differs = !last_sent_ || last_sent_->x != pos.x || last_sent_->y != pos.y ||
                         last_sent_->visible != pos.visible || last_sent_->shape != pos.shape;
    // The gap applies to every position message, including one that only changes visibility or
    // shape.
    const bool due = !last_sent_at_ || now - *last_sent_at_ > kPosGap;
    std::optional<proto::peer::CursorPos> send_pos;
    held_until_.reset();
    if (differs && due) {
        send_pos = pos;
        last_sent_ = pos;
        last_sent_at_ = now;
    } else if (differs) {
        // Only the time is kept, not the position: the later pass reads the pointer again and
        // sends where it is by then.
        held_until_ = next_send_at();
    }
    // Not held back by the gap, and posted before the position that may name its id.
    if (shape) {
        log_line(log, "PERF host cursor-shape id=" + std::to_string(shape->id) + " " +
                          std::to_string(shape->w) + "x" + std::to_string(shape->h));
        if (!net.cursor_shape(std::move(*shape))) return false;
    }
    if (send_pos && !net.cursor_pos(*send_pos)) return false;
    return true;
}

void cursor_thread_loop(std::unique_ptr<HostSink> net, std::shared_ptr<std::atomic<bool>> stop,
                        std::unique_ptr<CursorSource> src, LogFn log, HostClock* clock) {
    pthread_setname_np(pthread_self(), "tavro-cursor");
    HostClock& c = clock ? *clock : steady();
    CursorTracker tracker;
    StopWake stop_wake(*stop);
    while (!stop->load()) {
        if (!tracker.pass(*src, *net, c.now(), log)) return;
        // Sleep until the source has news or a held-back position may go. A pass also
        // comes every kStopRecheck, for pointer warps that no motion event reports.
        Instant until = c.now() + kStopRecheck;
        // A held position brings the next pass forward even if no further event arrives.
        if (auto held = tracker.held_until()) until = std::min(until, *held);
        for (;;) {
            if (stop->load()) return;
            if (c.now() >= until) break;
            // A quiet return loops without a pass, so a wake by the stop flag is seen at the top
            // of the loop.
            const CursorWait w = src->wait_event(until, stop_wake.wake());
            if (w == CursorWait::Unsupported) {
                // Without events the source is polled, with a pass about every 4 ms.
                c.sleep_for(4ms);
                break;
            }
            if (w == CursorWait::Changed) break;
            if (w == CursorWait::Moved) {
                // Positions go at most once per gap: a move inside it is looked at when
                // the gap ends, however many more come meanwhile.
                const Instant open = tracker.next_send_at();
                if (c.now() >= open) break;
                // Shortens the sleep only; an earlier deadline stays in force.
                until = std::min(until, open);
            }
        }
    }
}

}  // namespace tavro::host
