#pragma once
// The cursor thread of a host stream: sends each new picture once (numbered, remembered
// for the last 32 cursors) and the position when it changes, at most about 60 times a
// second. It looks again when the source reports a new cursor or a pointer move, and
// sleeps otherwise; a source that cannot report them is polled every 4 ms.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/wake_fd.h"
#include "net/host/clock.h"
#include "net/host/sink.h"

namespace tavro::host {

struct CursorInfo {
    std::uint64_t handle = 0;  // the cursor's identity; X11: its serial
    std::int32_t x = 0;        // pixels of the primary screen
    std::int32_t y = 0;
    bool visible = false;
};

// RGBA, straight alpha, 1..128 a side.
struct CursorImage {
    std::vector<std::uint8_t> rgba;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;
    // The cursor this is the picture of, when the source knows it to be another than the
    // one asked for (the cursor changed in between); 0: the one asked for.
    std::uint64_t handle = 0;
};

// What a source's wait ended with.
enum class CursorWait {
    Unsupported,  // it cannot wait: poll it
    Changed,      // another cursor or another screen geometry
    Moved,        // only the pointer moved
    Quiet,        // woken, or the deadline passed
};

class CursorSource {
  public:
    virtual ~CursorSource() = default;
    virtual CursorInfo cursor_info() = 0;
    // Primary screen size, never negative.
    virtual std::pair<std::int32_t, std::int32_t> screen_size() = 0;
    virtual std::optional<CursorImage> cursor_image(std::uint64_t handle) = 0;
    // Sleeps until something the thread must look at happens, `wake` is notified, or the
    // deadline (an instant of the thread's clock) passes.
    virtual CursorWait wait_event(Instant /*deadline*/, const WakeFd& /*wake*/) {
        return CursorWait::Unsupported;
    }
};

// The X11 cursor source. Without a display it reports no cursor.
std::unique_ptr<CursorSource> make_cursor_source();

// Clamps the hot spot into the picture and box-averages pictures over 128 a side down
// (alpha-weighted colours). Nothing for an empty picture or a short pixel buffer.
std::optional<CursorImage> fit_cursor_image(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                            std::uint32_t h, std::uint32_t hot_x,
                                            std::uint32_t hot_y);

class CursorTracker {
  public:
    // One poll at `now`; false when the network thread is gone.
    bool pass(CursorSource& src, HostSink& net, Instant now, const LogFn& log);
    // When the position the last pass held back (too soon after the one before) may go;
    // nothing when none waits.
    std::optional<Instant> held_until() const { return held_until_; }
    // The first instant a new position may go.
    Instant next_send_at() const {
        return last_sent_at_ ? *last_sent_at_ + kPosGap + Nanos(1) : Instant::min();
    }

    static constexpr std::size_t kRing = 32;
    static constexpr Nanos kPosGap{16666999};

  private:
    std::optional<Instant> held_until_;
    std::deque<std::pair<std::uint64_t, std::uint32_t>> ring_;
    std::uint32_t next_id_ = 0;
    std::optional<std::uint64_t> failed_;
    std::optional<std::uint32_t> current_;
    std::uint16_t last_x_ = 0, last_y_ = 0;
    std::optional<proto::peer::CursorPos> last_sent_;
    std::optional<Instant> last_sent_at_;
};

// The body of "tavro-cursor".
void cursor_thread_loop(std::unique_ptr<HostSink> net, std::shared_ptr<std::atomic<bool>> stop,
                        std::unique_ptr<CursorSource> src, LogFn log, HostClock* clock = nullptr);

}  // namespace tavro::host
