/*
 * Drives the real capture loop in virtual time and checks which frames it sends, when, and how it
 * ends. Harness::run connects a grabber, a recording sink and an acknowledgement channel, then
 * runs the loop on the calling thread until the manual clock reaches a limit or the loop gives up.
 * Each recorded frame is stamped with the clock and, unless a test turns that off, acknowledged,
 * which frees room in the send window. Two further tests check acknowledgement matching and the
 * statistics line without the loop.
 */
#include <gtest/gtest.h>

#include "net/host/capture_loop.h"
#include "tests/host/helpers.h"
#include "tests/host/scripted.h"

namespace tavro::host {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::Recorded;
using test::RecordSink;
using test::Step;

// Runs the capture loop on this thread with a manual clock until `limit` of virtual time.
struct Harness {
    ManualClock clock;
    // Shared because the sink moves into the loop, while the test reads the results after it has
    // returned.
    std::shared_ptr<Recorded> rec = std::make_shared<Recorded>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> log;
    // Keeping the sender here holds the channel open even when nothing is acknowledged; a closed
    // channel would end the loop.
    Sender<AckStamp> ack_tx;
    bool auto_ack = true;

    // A given backend replaces the steps, which are then not used.
    void run(std::deque<Step> steps, Nanos limit, std::size_t window = 2, bool adaptive = true,
             std::size_t threads = 2, BackendPtr backend = nullptr) {
        auto [tx, rx] = make_channel<AckStamp>();
        ack_tx = tx;
        const Instant end = clock.now() + limit;
        // A run without failures ends here: once virtual time reaches the limit, the stop flag is
        // set from inside the clock.
        clock.on_time = [this, end](Instant t) {
            if (t >= end) stop->store(true);
        };
        auto sink = std::make_unique<RecordSink>(rec);
        sink->on_frame = [this](const proto::peer::Frame& p) {
            std::lock_guard lk(rec->mu);
            rec->frame_times.push_back(clock.now());
            // The stamp lies 3 ms after the frame's own time, so a round trip is simulated without
            // moving the clock.
            if (auto_ack) ack_tx.send(AckStamp{p.seq, clock.now() + 3ms});
            // True means the connection still stands; a sink that returns false ends the loop.
            return true;
        };
        CaptureConfig cfg = capture_config_defaults(false);
        cfg.acks = std::move(rx);
        cfg.net = std::move(sink);
        cfg.window = window;
        cfg.adaptive = adaptive;
        cfg.encode_threads = threads;
        cfg.backend = backend ? std::move(backend)
                              : std::make_unique<test::ScriptedBackend>("s", std::move(steps));
        cfg.stop = stop;
        cfg.log = [this](const std::string& s) { log.push_back(s); };
        cfg.clock = &clock;
        capture_thread_loop(std::move(cfg));
    }
};

std::deque<Step> repeat(std::size_t n, Step s) {
    return std::deque<Step>(n, s);
}

// A screen that changes at given instants of the manual clock and, like the XShm grabber,
// can sleep until the next change: its wait moves the clock to the change or the deadline.
class ChangingScreen final : public CaptureBackend {
  public:
    // Shared with the test, as the screen itself moves into the loop.
    struct Counts {
        int grabs = 0;
        int waits = 0;
    };
    ChangingScreen(ManualClock& clock, std::vector<Instant> changes, std::shared_ptr<Counts> n)
        : clock_(clock), changes_(std::move(changes)), n_(std::move(n)) {}
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {128, 64}; }
    Status grab(CaptureFrame& f) override { return grab_changed(f).ok() ? Status{} : err("x"); }
    // Delivers one change per call once its instant has come, and otherwise reports none. Each
    // change fills the frame with a new value (1, 2, ...), so the content really differs from the
    // frame before.
    Result<bool> grab_changed(CaptureFrame& f) override {
        ++n_->grabs;
        if (next_ >= changes_.size() || changes_[next_] > clock_.now()) return false;
        test::fill_with(128, 64, std::uint8_t(++next_))(f);
        return true;
    }
    std::string name() const override { return "screen"; }
    void set_cursor_overlay(bool) override {}
    // If the next change is due by the deadline, the clock moves to the change, otherwise to the
    // deadline. With a change at 2500 ms, a deadline of 2300 ms gives Quiet at 2300 and one of
    // 2600 ms gives Changed at 2500.
    ChangeWait wait_change(Instant deadline, const WakeFd&) override {
        ++n_->waits;
        const bool change = next_ < changes_.size() && changes_[next_] <= deadline;
        const Instant until = change ? changes_[next_] : deadline;
        // A change or deadline already past must not turn the clock back.
        if (until > clock_.now()) clock_.step(until - clock_.now());
        return change ? ChangeWait::Changed : ChangeWait::Quiet;
    }

  private:
    ManualClock& clock_;
    // Must be in ascending order, since only the entry at next_ is looked at.
    std::vector<Instant> changes_;
    std::shared_ptr<Counts> n_;
    // Moved on by a grab and not by a wait, so a change that was announced is still there to be
    // fetched.
    std::size_t next_ = 0;
};

TEST(Acks, WrappingSeqsAndLatency) {
    ManualClock clock;
    CaptureState st;
    const Instant t = clock.now();
    // An entry holds the send time, the sequence number and a number of milliseconds that is added
    // to the latency.
    st.in_flight = {{t, 11, 0}, {t, 12, 0}};
    // An acknowledgement older than everything in flight removes nothing.
    record_acks(st, {10, t});
    EXPECT_EQ(st.in_flight.size(), 2u);
    record_acks(st, {13, t});  // later than anything sent: ignored
    EXPECT_EQ(st.in_flight.size(), 2u);
    record_acks(st, {11, t + 5ms});
    ASSERT_EQ(st.in_flight.size(), 1u);
    EXPECT_EQ(st.in_flight.front().seq, 12u);
    EXPECT_EQ(st.rtt_count, 1u);
    EXPECT_EQ(st.rtt_us, 5000u);

    // The sequence numbers wrap from 0xffffffff to 0. Acknowledging 0xffffffff removes it and the
    // one before it, but must keep 0, which is later although the number is smaller. The latency
    // is that of the acknowledged frame: 10 ms of travel plus its 2.0 gives 12.
    st.in_flight = {{t, 0xfffffffeu, 1.5f}, {t, 0xffffffffu, 2.0f}, {t, 0u, 0}};
    record_acks(st, {0xffffffffu, t + 10ms});
    ASSERT_EQ(st.in_flight.size(), 1u);
    EXPECT_EQ(st.in_flight.front().seq, 0u);
    EXPECT_FLOAT_EQ(st.last_latency_ms, 12.0f);
    record_acks(st, {0u, t - 1ms});  // a stamp before the send counts as zero time
    EXPECT_TRUE(st.in_flight.empty());
    EXPECT_FLOAT_EQ(st.last_latency_ms, 0.0f);
}

TEST(StatsLine, FormatsMeansAndEmptyPeriods) {
    CaptureState st;
    const Instant t = Instant{} + 1h;
    st.stats_since = t;
    st.config_window = 2;
    // With every count at zero the means print as 0 instead of dividing by zero.
    EXPECT_EQ(stats_line(st, t + 2s, ""),
              "PERF host backend= win=2 fps=0.0 capture_ms=0.00 diff_ms=0.00 encode_ms=0.00 "
              "rtt_ms=0.0 bytes_s=0 tiles=0.0 lowq=0 sharp=0 hb=0 grabs=0");
    // Over 3 s, 3 frames give fps=1.0, 370370 bytes give 123457 a second and 10 tiles give 3.3.
    // Times are means per event in milliseconds: 3000 us over 2 grabs is 1.50, 12345 us over 3
    // encodes is 4.115 and prints as 4.12, and 250 us over 2 diffs is 0.125, which prints as 0.12.
    st.frames = 3;
    st.grab_us = 3000;
    st.grabs = 2;
    st.diff_us = 250;
    st.diffs = 2;
    st.encode_us = 12345;
    st.encodes = 3;
    st.rtt_us = 4500;
    st.rtt_count = 3;
    st.bytes = 370370;
    st.tiles = 10;
    st.lowq = 1;
    st.sharp = 1;
    st.hb = 4;
    EXPECT_EQ(stats_line(st, t + 3s, "xshm"),
              "PERF host backend=xshm win=2 fps=1.0 capture_ms=1.50 diff_ms=0.12 encode_ms=4.12 "
              "rtt_ms=1.5 bytes_s=123457 tiles=3.3 lowq=1 sharp=1 hb=4 grabs=2");
}

TEST(CaptureLoop, FirstFrameLowThenSharpenedThenHeartbeats) {
    Harness h;
    h.run({Step{"", test::fill_with(200, 100, 3)}}, 3500ms);
    std::lock_guard lk(h.rec->mu);
    const auto& fr = h.rec->frames;
    ASSERT_GE(fr.size(), 4u);
    // Whole frame, one rectangle per tile row.
    ASSERT_EQ(fr[0].tiles.size(), 2u);
    EXPECT_EQ(fr[0].seq, 0u);
    EXPECT_EQ(fr[0].tiles[0].w, 200);
    // Tiles are 64 high, so a frame of 100 rows leaves 100 - 64 = 36 for the second row.
    EXPECT_EQ(fr[0].tiles[1].h, 36);
    // The same tiles again, sharper (bigger), once the screen was idle for 300 ms.
    ASSERT_EQ(fr[1].tiles.size(), 2u);
    EXPECT_GT(fr[1].tiles[0].jpeg.size(), fr[0].tiles[0].jpeg.size());
    const auto& at = h.rec->frame_times;
    EXPECT_GE(at[1] - at[0], 300ms);
    EXPECT_LT(at[1] - at[0], 400ms);
    // Then empty frames about once a second, each with the next seq and the frame size.
    for (std::size_t i = 2; i < fr.size(); ++i) {
        EXPECT_TRUE(fr[i].tiles.empty());
        EXPECT_EQ(fr[i].seq, i);
        EXPECT_EQ(fr[i].width, 200u);
        EXPECT_GE(at[i] - at[i - 1], 1s);
        EXPECT_LT(at[i] - at[i - 1], 1100ms);
    }
    bool stats = false;
    for (const auto& l : h.log) {
        if (l.rfind("PERF host backend=s win=2 ", 0) == 0) {
            stats = true;
            // The counted period closes after the heartbeat near 1.3 s and before the one near 2.3
            // s, hence hb=1.
            EXPECT_NE(l.find(" lowq=1 sharp=1 hb=1 grabs=1"), std::string::npos) << l;
        }
    }
    EXPECT_TRUE(stats);
    EXPECT_EQ(h.log.front(), "PERF host backend=s");
}

TEST(CaptureLoop, AnIdleScreenIsGrabbedOnlyForItsOwnWorkAndAChangeGoesAtOnce) {
    Harness h;
    const Instant t0 = h.clock.now();
    auto n = std::make_shared<ChangingScreen::Counts>();
    // The step list stays empty because the screen below takes its place. It changes at the start
    // and again at 2.5 s.
    h.run({}, 3200ms, 2, true, 2,
          std::make_unique<ChangingScreen>(h.clock, std::vector<Instant>{t0, t0 + 2500ms}, n));
    std::lock_guard lk(h.rec->mu);
    const auto& fr = h.rec->frames;
    const auto& at = h.rec->frame_times;
    // The first frame, its sharpening after 300 ms, heartbeats a second apart, and the
    // change at 2.5 s sent at that instant rather than at the next poll.
    ASSERT_GE(fr.size(), 5u);
    EXPECT_FALSE(fr[0].tiles.empty());
    // This can be exact: the wait moves the clock right to the deadline, with no polling interval
    // in between.
    EXPECT_EQ(at[1] - t0, 300ms);
    // Zero can mean "not found", as the search starts at index 2. Heartbeats before the change are
    // checked for their distance and passed over.
    std::size_t changed = 0;
    for (std::size_t i = 2; i < fr.size(); ++i) {
        if (fr[i].tiles.empty()) {
            EXPECT_GE(at[i] - at[i - 1], 1s);
            continue;
        }
        changed = i;
        break;
    }
    ASSERT_NE(changed, 0u);
    EXPECT_EQ(at[changed] - t0, 2500ms);
    // A grab per interval would be about a hundred in 3.2 s.
    EXPECT_LT(n->grabs, 16);
    // Shows that the loop really slept in wait_change; few grabs alone would not prove it.
    EXPECT_GT(n->waits, 0);
}

TEST(CaptureLoop, WindowStopsGrabbingWithoutAcks) {
    Harness h;
    h.auto_ack = false;
    std::deque<Step> steps;
    // Every step has a new fill, so each grab would have something to send, and only the window
    // can hold the loop back.
    for (std::uint8_t i = 0; i < 50; ++i) steps.push_back(Step{"", test::fill_with(64, 64, i)});
    h.run(std::move(steps), 2s);
    std::lock_guard lk(h.rec->mu);
    // Two seconds would be enough for a sharpening or a heartbeat too. Exactly two frames means
    // that these also wait for room in the window.
    EXPECT_EQ(h.rec->frames.size(), 2u);
}

TEST(CaptureLoop, ChangesAfterTheFirstGoAt70AndNoSharpening) {
    Harness h;
    // A small change (one tile of 8) after the full frame: quality 70, which clears its
    // mark; the sharpening pass then sends only the 7 tiles still marked.
    std::deque<Step> steps;
    // 256x128 makes 4 by 2 tiles of 64.
    steps.push_back(Step{"", test::fill_with(256, 128, 0)});
    // Flips one byte in the frame left by the step before, so only the top left tile differs.
    steps.push_back(Step{"", [](platform::CaptureFrame& f) { f.data[0] ^= 0xff; }});
    h.run(std::move(steps), 1200ms, 2, true, 1);
    std::lock_guard lk(h.rec->mu);
    ASSERT_GE(h.rec->frames.size(), 3u);
    ASSERT_EQ(h.rec->frames[1].tiles.size(), 1u);
    EXPECT_EQ(h.rec->frames[1].tiles[0].w, 64);
    const auto& sharp = h.rec->frames[2].tiles;
    // The 7 tiles left form one rectangle per row: three tiles from x=64, 3 * 64 = 192 wide, and
    // the untouched second row at the full 256.
    ASSERT_EQ(sharp.size(), 2u);
    EXPECT_EQ(sharp[0].x, 64);
    EXPECT_EQ(sharp[0].w, 192);
    EXPECT_EQ(sharp[1].w, 256);
}

TEST(CaptureLoop, GrabErrorsEndTheStreamOnlyAfterThirtyInARow) {
    {
        Harness h;
        // 58 errors in all, but the good frame in the middle starts the count again, so neither
        // run reaches thirty.
        auto steps = repeat(29, Step{"boom", nullptr});
        steps.push_back(Step{"", test::fill_with(64, 64, 1)});
        for (auto& s : repeat(29, Step{"boom", nullptr})) steps.push_back(s);
        h.run(std::move(steps), 10s);
        std::lock_guard lk(h.rec->mu);
        EXPECT_EQ(h.rec->failed, 0);
        EXPECT_FALSE(h.rec->frames.empty());
    }
    {
        Harness h;
        h.run(repeat(30, Step{"boom", nullptr}), 60s);
        std::lock_guard lk(h.rec->mu);
        // The thirtieth error in a row reports the failure, once.
        EXPECT_EQ(h.rec->failed, 1);
        EXPECT_TRUE(h.rec->frames.empty());
        // 29 waits of one interval each, not the whole minute.
        EXPECT_LT(h.clock.now() - h.clock.start(), 2s);
    }
}

TEST(CaptureLoop, EncodingFailureGivesUpAtOnce) {
    // A row wider than a tile side may be (65535) cannot be encoded.
    Harness h;
    h.run({Step{"", test::fill_with(70000, 1, 0)}}, 10s);
    std::lock_guard lk(h.rec->mu);
    // Unlike a failed grab, this is not tried again: one failure ends the stream long before the
    // 10 s limit.
    EXPECT_EQ(h.rec->failed, 1);
    EXPECT_TRUE(h.rec->frames.empty());
    EXPECT_LT(h.clock.now() - h.clock.start(), 1s);
}

TEST(CaptureLoop, WindowOfOneWaitsForEachPart) {
    // Noise compresses badly: a 1920x1080 frame needs several parts.
    auto noise = [](platform::CaptureFrame& f) {
        f.width = 1920;
        f.height = 1080;
        f.data.resize(std::size_t(f.width) * f.height * 4);
        // A fixed seed gives the same noise on each run. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        std::uint32_t x = 12345;
        for (auto& b : f.data) {
            x = x * 1664525u + 1013904223u;
            b = std::uint8_t(x >> 24);
        }
    };
    {
        Harness h;
        // Without acknowledgements the first part fills the window of one, and the rest of the
        // frame stays unsent.
        h.auto_ack = false;
        h.run({Step{"", noise}}, 1s, 1, false, 8);
        std::lock_guard lk(h.rec->mu);
        EXPECT_EQ(h.rec->frames.size(), 1u);
    }
    Harness h;
    h.run({Step{"", noise}}, 1s, 1, false, 8);
    std::lock_guard lk(h.rec->mu);
    ASSERT_GE(h.rec->frames.size(), 2u);
    std::size_t tiles = 0;
    for (std::size_t i = 0; i < h.rec->frames.size(); ++i) {
        // Each part is a frame of its own with the next sequence number, so it can be acknowledged
        // separately.
        EXPECT_EQ(h.rec->frames[i].seq, i);
        tiles += h.rec->frames[i].tiles.size();
    }
    // 1080 / 64 is 16.9, so the last row is a partial one.
    EXPECT_GE(tiles, 17u);  // 17 tile rows, plus heartbeats with none
}

TEST(CaptureLoop, NetworkGoneEndsQuietly) {
    Harness h;
    auto rec = h.rec;
    auto [tx, rx] = make_channel<AckStamp>();
    auto sink = std::make_unique<RecordSink>(rec);
    // Stands for a lost connection: the first frame is refused. The config is built by hand
    // because Harness::run installs a sink that returns true.
    sink->on_frame = [](const proto::peer::Frame&) { return false; };
    CaptureConfig cfg = capture_config_defaults(true);
    cfg.acks = std::move(rx);
    cfg.net = std::move(sink);
    cfg.backend = std::make_unique<test::ScriptedBackend>(
        "s", std::deque<Step>{Step{"", test::fill_with(64, 64, 0)}});
    // Nothing sets this flag here, so the loop has to end by itself. The test still holds tx, so
    // the refused frame is the only reason to stop.
    cfg.stop = h.stop;
    cfg.clock = &h.clock;
    capture_thread_loop(std::move(cfg));
    // A lost connection is not a capture failure, so the sink must not be told of one.
    EXPECT_EQ(rec->failed, 0);
    EXPECT_LT(h.clock.now() - h.clock.start(), 1s);
    // A closed acknowledgement channel ends it too.
    auto [tx2, rx2] = make_channel<AckStamp>();
    // Dropping the only sender closes the channel before the loop starts. The grabber has no steps
    // and the sink is a plain one, so the closed channel is what ends this run.
    tx2.reset();
    CaptureConfig c2 = capture_config_defaults(false);
    c2.acks = std::move(rx2);
    c2.net = std::make_unique<RecordSink>(rec);
    c2.backend = std::make_unique<test::ScriptedBackend>("s", std::deque<Step>{});
    c2.stop = h.stop;
    c2.clock = &h.clock;
    capture_thread_loop(std::move(c2));
    EXPECT_EQ(rec->failed, 0);
}

}  // namespace
}  // namespace tavro::host
