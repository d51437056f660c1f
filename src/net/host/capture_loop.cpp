/*
 * Turns screen grabs into encoded tile frames on one thread, and holds back while too many frames
 * are unacknowledged. Each turn of capture_thread_loop drains the acknowledgements, then has to
 * get past the full window, the quiet sleep and the pacing before it grabs. After a good grab it
 * sends changed tiles, a sharpening pass, a heartbeat or nothing. CaptureState carries the
 * sequence numbers, the in-flight queue and the counters between the helpers: send_frame_parts
 * fills the queue and record_acks empties it. That state belongs to the thread alone, so it has no
 * lock; the stop flag is atomic and acknowledgements come through a channel.
 */
#include "net/host/capture_loop.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "net/host/stop.h"
#include "net/host/tiles.h"

namespace tavro::host {

using namespace std::chrono_literals;

namespace {

// Whole seconds and the remainder are converted apart, so a long duration does not cost the float
// its fraction: 1.5 s gives (0.5 + 1) * 1000 = 1500.
float ms_of(Nanos d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto ns = d - s;
    return (float(ns.count()) / 1e9f + float(s.count())) * 1000.0f;
}

// Zero and negative durations give 0, as a negative count would become a huge unsigned number.
// Fractions are cut: 1999 ns is 1.
std::uint64_t us_of(Nanos d) {
    return d > Nanos::zero()
               ? std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count())
               : 0;
}

Nanos since(Instant later, Instant earlier) {
    return later > earlier ? later - earlier : Nanos::zero();
}

// to_chars ignores the locale, so the statistics line has a point as decimal separator everywhere.
void put_fixed(std::string& out, double v, int prec) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    out.append(buf, r.ptr);
}

SteadyClock& steady() {
    static SteadyClock c;
    return c;
}

}  // namespace

CaptureConfig capture_config_defaults(bool baseline) {
    CaptureConfig c;
    if (baseline) {
        c.interval = 66ms;
        c.window = 1;
        c.encode_threads = 1;
        c.adaptive = false;
    } else {
        const unsigned n = std::thread::hardware_concurrency();
        c.interval = 33ms;
        c.window = 2;
        // hardware_concurrency may return 0 when the count is unknown, which becomes one thread; 4
        // stays 4 and 16 becomes 8.
        c.encode_threads = n == 0 ? 1 : std::min(n, 8u);
        c.adaptive = true;
    }
    return c;
}

// Clears the counters of one period only; the queue, the sequence number and the last latency
// carry on.
void CaptureState::reset_stats() {
    grab_us = diff_us = encode_us = bytes = tiles = rtt_us = 0;
    grabs = diffs = encodes = frames = hb = rtt_count = lowq = sharp = 0;
}

// Acknowledgements are cumulative: with 5, 6 and 7 in flight, one for 6 removes 5 and 6. A
// repeated or older one finds a later frame at the front and removes nothing.
void record_acks(CaptureState& st, const AckStamp& ack) {
    if (st.in_flight.empty()) return;
    // A number beyond the last one sent is ignored; in the loop below it would empty the whole
    // queue.
    if (seq_later(ack.seq, st.in_flight.back().seq)) return;
    while (!st.in_flight.empty() && !seq_later(st.in_flight.front().seq, ack.seq)) {
        const InFlightFrame f = st.in_flight.front();
        st.in_flight.pop_front();
        const Nanos rtt = since(ack.at, f.sent);
        ++st.rtt_count;
        st.rtt_us += us_of(rtt);
        // The newest frame removed decides this value, which the quality choice compares with the
        // grab interval.
        st.last_latency_ms = ms_of(rtt) + f.encode_ms;
    }
}

// A timeout also returns true, so callers have to test their own condition again.
bool wait_acks_until(CaptureState& st, Nanos timeout) {
    const Instant now = st.clock->now();
    Instant deadline = Instant::max();
    // Compared by subtraction because adding a very long timeout to `now` could overflow.
    if (timeout < Instant::max() - now) deadline = now + timeout;
    RecvStatus status = RecvStatus::Timeout;
    auto ack = st.clock->recv_until(*st.acks, deadline, &status);
    if (ack) {
        record_acks(st, *ack);
        return true;
    }
    return status != RecvStatus::Disconnected;
}

bool send_frame_parts(CaptureState& st, HostSink& net, std::vector<proto::peer::Frame> parts,
                      float encode_ms) {
    if (parts.empty()) return true;
    // With a window of one, each part is a frame of its own for flow control. With a larger window
    // the whole list takes a single place in the queue.
    const bool per_part = st.config_window == 1;
    Instant t = st.clock->now();
    for (proto::peer::Frame& part : parts) {
        if (per_part) {
            // The wait is cut into 25 ms pieces so that a stop is noticed even when no
            // acknowledgement comes.
            while (st.in_flight.size() >= st.window) {
                if (st.stop->load()) return false;
                if (!wait_acks_until(st, 25ms)) return false;
            }
            // Taken again after the wait, so the round trip does not include time spent on earlier
            // parts.
            t = st.clock->now();
        }
        // Copied first, since the part is moved into the sink below.
        const std::uint32_t seq = part.seq;
        st.next_seq = seq + 1;
        if (!net.frame(std::move(part))) return false;
        if (per_part) st.in_flight.push_back(InFlightFrame{t, seq, encode_ms});
    }
    // The entry carries the number of the last part: after parts 10, 11 and 12, acknowledgements
    // for 10 and 11 leave it and 12 removes it. Its time is from before the first part.
    if (!per_part) st.in_flight.push_back(InFlightFrame{t, st.next_seq - 1, encode_ms});
    st.last_send = st.clock->now();
    return true;
}

Result<bool> encode_and_send_tiles(CaptureState& st, HostSink& net,
                                   const platform::CaptureFrame& frame,
                                   const std::vector<TileJob>& jobs) {
    const Instant t0 = st.clock->now();
    // More threads than jobs would have nothing to do.
    auto tiles = st.encoder.encode(frame, jobs, std::min(st.encode_threads, jobs.size()));
    if (!tiles.ok()) return Error{tiles.error()};
    const Instant t1 = st.clock->now();
    ++st.encodes;
    st.encode_us += us_of(since(t1, t0));
    // Summed before the tiles are moved into the parts.
    for (const proto::Tile& t : *tiles) st.bytes += t.jpeg.size();
    // Counts the tiles each rectangle covers, not the rectangles.
    for (const TileJob& j : jobs)
        st.tiles += std::uint64_t(tiles_across(j.rect.width)) * tiles_across(j.rect.height);
    auto parts = split_parts(std::move(*tiles), st.next_seq, frame.width, frame.height);
    if (!parts.ok()) return Error{parts.error()};
    // One frame however many parts it was split into, so the fps figure counts pictures.
    ++st.frames;
    return send_frame_parts(st, net, std::move(*parts), ms_of(since(t1, t0)));
}

// Rates divide by the real length of the period, and times by their own event count. 60 frames in
// 2 s give fps=30.0, and 9000 us over 3 grabs give capture_ms=3.00. An empty period or count gives
// 0 instead of a division by zero.
std::string stats_line(const CaptureState& st, Instant now, const std::string& backend) {
    const Nanos span = st.stats_since ? since(now, *st.stats_since) : Nanos::zero();
    const double e = double(span.count()) / 1e9;
    auto mean = [](double sum, double n) { return n > 0 ? sum / n : 0.0; };
    std::string s = "PERF host backend=" + backend + " win=" + std::to_string(st.config_window);
    s += " fps=";
    put_fixed(s, e > 0 ? st.frames / e : 0.0, 1);
    s += " capture_ms=";
    put_fixed(s, mean(double(st.grab_us), st.grabs) / 1000, 2);
    s += " diff_ms=";
    put_fixed(s, mean(double(st.diff_us), st.diffs) / 1000, 2);
    s += " encode_ms=";
    put_fixed(s, mean(double(st.encode_us), st.encodes) / 1000, 2);
    s += " rtt_ms=";
    put_fixed(s, mean(double(st.rtt_us), st.rtt_count) / 1000, 1);
    s += " bytes_s=";
    put_fixed(s, e > 0 ? double(st.bytes) / e : 0.0, 0);
    s += " tiles=";
    put_fixed(s, mean(double(st.tiles), st.frames), 1);
    s += " lowq=" + std::to_string(st.lowq) + " sharp=" + std::to_string(st.sharp) +
         " hb=" + std::to_string(st.hb) + " grabs=" + std::to_string(st.grabs);
    return s;
}

void capture_thread_loop(CaptureConfig cfg) {
    pthread_setname_np(pthread_self(), "tavro-capture");
    HostClock& clock = cfg.clock ? *cfg.clock : steady();
    HostSink& net = *cfg.net;
    CaptureBackend& backend = *cfg.backend;
    CaptureState st;
    // A window of 0 would look full with an empty queue, and nothing would ever be grabbed.
    st.window = std::max<std::size_t>(cfg.window, 1);
    st.interval = cfg.interval;
    st.config_window = cfg.window;
    st.encode_threads = cfg.encode_threads;
    st.adaptive = cfg.adaptive;
    st.stop = cfg.stop.get();
    st.acks = &cfg.acks;
    st.clock = &clock;
    const Instant t0 = clock.now();
    st.last_send = t0;
    Instant last_change = t0;
    Instant next_grab = t0;
    const float interval_ms = ms_of(cfg.interval);

    // Kept across turns: the sharpening pass and the heartbeat use it when a grab brings nothing
    // new. Its size tells whether there has been a picture yet.
    platform::CaptureFrame frame;
    TileDiff differ;
    LowQualityMap lowq_map;
    std::uint32_t errors = 0;
    std::string logged_name;
    // The last grab found nothing new, and the backend can sleep until something is.
    bool quiet = false;
    bool can_wait = true;
    // Acknowledgements and a stop end that sleep.
    StopWake stop_wake(*cfg.stop);
    cfg.acks.set_notify([&wake = stop_wake.wake()] { wake.notify(); });
    // Clears the hook on every return. Being declared after stop_wake it is destroyed first, so
    // the hook cannot call into a wake object that is gone.
    struct Unhook {
        Receiver<AckStamp>& acks;
        ~Unhook() { acks.set_notify(nullptr); }
    } unhook{cfg.acks};

    auto fail = [&] { net.capture_failed(); };

    for (;;) {
        if (st.stop->load()) return;
        // Takes all waiting acknowledgements without blocking, so the window test below sees the
        // current queue. A closed channel ends the thread without reporting a capture failure.
        for (;;) {
            RecvStatus rs = RecvStatus::Empty;
            auto ack = cfg.acks.try_recv(&rs);
            if (ack) {
                record_acks(st, *ack);
                continue;
            }
            if (rs == RecvStatus::Disconnected) return;
            break;
        }
        const Instant now = clock.now();
        if (!st.stats_since) st.stats_since = now;
        if (since(now, *st.stats_since) >= 2s) {
            log_line(cfg.log, stats_line(st, now, logged_name));
            st.stats_since = now;
            st.reset_stats();
        }
        // Starting the turn again after at most 2 ms keeps the stop flag and the statistics served
        // while the window is full.
        if (st.in_flight.size() >= st.window) {
            if (!wait_acks_until(st, 2ms)) return;
            continue;
        }
        if (quiet && can_wait) {
            // Nothing changed: no grab until the backend reports a change or the idle
            // stream has work of its own (heartbeat, sharpening, statistics line), and
            // never sooner than the interval allows.
            std::optional<Instant> due;
            // Keeps the earliest of the times offered. With none offered, work_at becomes the
            // maximum and the sleep goes on in slices of kStopRecheck.
            auto sooner = [&](Instant t) { due = due ? std::min(*due, t) : t; };
            if (frame.width != 0 && frame.height != 0) sooner(st.last_send + 1s);
            if (st.adaptive && lowq_map.marked() != 0) sooner(last_change + 300ms);
            if (cfg.log) sooner(*st.stats_since + 2s);
            const Instant now_q = clock.now();
            const Instant work_at = due ? std::max(*due, next_grab) : Instant::max();
            // Once work is due, control goes on to an ordinary paced grab, and the branches after
            // it do the work.
            if (now_q < work_at) {
                const Instant until = std::min(work_at, now_q + kStopRecheck);
                const ChangeWait w = backend.wait_change(until, stop_wake.wake());
                // Never set back to true, so from here on the thread grabs at the normal pace,
                // even if the backend changes later.
                if (w == ChangeWait::Unsupported) can_wait = false;
                // Ends the sleep but not the pacing: the next turn still waits for next_grab.
                if (w == ChangeWait::Changed) quiet = false;
                continue;
            }
        }
        const Instant now2 = clock.now();
        if (now2 < next_grab) {
            // The pacing wait also takes in acknowledgements; 5 ms at most keeps it responsive to
            // a stop.
            if (!wait_acks_until(st, std::min<Nanos>(next_grab - now2, 5ms))) return;
            continue;
        }
        // Counted from this grab, not from the planned time, so a slow turn is not followed by a
        // burst. At 33 ms, a grab at 100 sets 133; if encoding lasts until 150, the next grab is
        // at 150 and sets 183.
        next_grab = now2 + cfg.interval;
        const Instant tg = clock.now();
        auto changed = backend.grab_changed(frame);
        if (!changed.ok()) {
            quiet = false;
            // Counts failures in a row. At 33 ms the thread gives up after 29 pauses, about 957 ms
            // plus the time of the grabs.
            if (++errors >= kMaxGrabErrors) {
                fail();
                return;
            }
            const Instant until = clock.now() + cfg.interval;
            while (!st.stop->load()) {
                const Instant n = clock.now();
                if (n >= until) break;
                clock.sleep_for(std::min<Nanos>(until - n, 10ms));
            }
            continue;
        }
        quiet = !*changed;
        // Read after the grab, because a grab can replace the grabber behind the backend.
        const std::string name = backend.name();
        if (name != logged_name) {
            logged_name = name;
            log_line(cfg.log, "PERF host backend=" + name);
        }
        std::vector<DirtyRect> rects;
        // Only grabs with news are counted and compared. The comparison may still find no changed
        // tile, and then the turn goes on like an idle one.
        if (*changed) {
            ++st.grabs;
            st.grab_us += us_of(since(clock.now(), tg));
            const Instant td = clock.now();
            rects = differ.diff(frame.pixels(), frame.bytes(), frame.width, frame.height);
            ++st.diffs;
            st.diff_us += us_of(since(clock.now(), td));
        }
        lowq_map.fit(frame.width, frame.height);
        if (!rects.empty()) {
            last_change = clock.now();
            std::uint64_t area = 0;
            for (const DirtyRect& r : rects) area += std::uint64_t(r.width) * r.height;
            std::uint8_t q = 70;
            if (st.adaptive) {
                // A changed area of 960x720 on a 1920x1080 screen is a share of 0.33 and gets
                // quality 45. So does a tiny change while the last latency is above the interval,
                // say 40 ms against 33. The lower bound of 1 avoids a division by zero.
                const float share =
                    float(area) / std::max(float(frame.height) * float(frame.width), 1.0f);
                if (share >= 0.3f || st.last_latency_ms > interval_ms) q = 45;
            }
            if (q == 45) ++st.lowq;
            std::vector<TileJob> jobs;
            jobs.reserve(rects.size());
            for (const DirtyRect& r : rects) jobs.push_back(TileJob{r, q});
            auto sent = encode_and_send_tiles(st, net, frame, jobs);
            if (!sent.ok()) {
                fail();
                return;
            }
            if (!*sent) return;
            // Recorded only after the send went through: tiles sent at 45 are what the sharpening
            // pass looks for later.
            for (const DirtyRect& r : rects) lowq_map.apply(r, q == 45);
        } else if (st.adaptive && lowq_map.marked() != 0 &&
                   since(clock.now(), last_change) >= 300ms) {
            // The picture has been still for 300 ms, so the tiles last sent at 45 go out again at
            // 85 from the frame still held.
            ++st.sharp;
            std::vector<TileJob> jobs;
            const std::vector<DirtyRect> marked = lowq_map.rects();
            for (const DirtyRect& r : marked) jobs.push_back(TileJob{r, 85});
            auto sent = encode_and_send_tiles(st, net, frame, jobs);
            if (!sent.ok()) {
                fail();
                return;
            }
            if (!*sent) return;
            // Uses the same list that was sent, so just these tiles lose their mark.
            for (const DirtyRect& r : marked) lowq_map.apply(r, false);
        } else if (frame.width != 0 && frame.height != 0 &&
                   since(clock.now(), st.last_send) >= 1s) {
            ++st.hb;
            std::vector<proto::peer::Frame> hb;
            // A frame without tiles. It still takes a sequence number and a place in the window,
            // and it renews last_send, so the next is due a second later.
            hb.push_back(proto::peer::Frame{st.next_seq, frame.width, frame.height, {}});
            if (!send_frame_parts(st, net, std::move(hb), 0.0f)) return;
        }
        // Reached only after a good grab, which ends a run of failures.
        errors = 0;
    }
}

}  // namespace tavro::host
