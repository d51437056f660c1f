#include <gtest/gtest.h>

#include <cmath>

#include "net/host/cursor_loop.h"
#include "tests/host/helpers.h"

namespace tavro::host {
namespace {

using namespace std::chrono_literals;

class FakeSource final : public CursorSource {
  public:
    CursorInfo info{1, 0, 0, true};
    std::int32_t w = 1920, h = 1080;
    int image_calls = 0;
    std::uint64_t bad_handle = 0;
    CursorInfo cursor_info() override { return info; }
    std::pair<std::int32_t, std::int32_t> screen_size() override { return {w, h}; }
    std::optional<CursorImage> cursor_image(std::uint64_t handle) override {
        ++image_calls;
        if (handle == bad_handle) return std::nullopt;
        CursorImage c;
        c.width = c.height = std::uint16_t(8 + handle % 8);
        c.rgba.assign(std::size_t(c.width) * c.height * 4, std::uint8_t(handle));
        return c;
    }
};

struct Poller {
    std::shared_ptr<test::Recorded> rec = std::make_shared<test::Recorded>();
    test::RecordSink sink{rec};
    CursorTracker t;
    FakeSource src;
    Instant now = Instant{} + 1h;
    bool pass(Nanos later = 4ms) {
        now += later;
        return t.pass(src, sink, now, nullptr);
    }
};

TEST(CursorTracker, FirstPassSendsShapeAndPositionAtCorners) {
    Poller r;
    ASSERT_TRUE(r.pass());
    ASSERT_EQ(r.rec->shapes.size(), 1u);
    EXPECT_EQ(r.rec->shapes[0].id, 0u);
    ASSERT_EQ(r.rec->positions.size(), 1u);
    const proto::peer::CursorPos p0 = r.rec->positions[0];
    EXPECT_EQ(p0.x, 17);
    EXPECT_EQ(p0.y, 30);
    EXPECT_TRUE(p0.visible);
    EXPECT_EQ(p0.shape, 0u);
    r.src.info.x = 1919;
    r.src.info.y = 1079;
    ASSERT_TRUE(r.pass(20ms));
    ASSERT_EQ(r.rec->positions.size(), 2u);
    EXPECT_EQ(r.rec->positions[1].x, 65518);
    EXPECT_EQ(r.rec->positions[1].y, 65505);
    // Nothing changed: nothing sent.
    ASSERT_TRUE(r.pass(20ms));
    EXPECT_EQ(r.rec->positions.size(), 2u);
    // Off the primary screen: invisible at the last position.
    r.src.info.x = 2500;
    ASSERT_TRUE(r.pass(20ms));
    ASSERT_EQ(r.rec->positions.size(), 3u);
    EXPECT_FALSE(r.rec->positions[2].visible);
    EXPECT_EQ(r.rec->positions[2].x, 65518);
}

TEST(CursorTracker, PositionsAreThrottledAndShapesAreNot) {
    Poller r;
    ASSERT_TRUE(r.pass());
    r.src.info.handle = 2;
    r.src.info.x = 5;
    ASSERT_TRUE(r.pass(5ms));
    EXPECT_EQ(r.rec->shapes.size(), 2u);
    EXPECT_EQ(r.rec->positions.size(), 1u);  // too soon
    ASSERT_TRUE(r.pass(Nanos(16666999 - 5000000)));
    EXPECT_EQ(r.rec->positions.size(), 1u);  // exactly the gap is still too soon
    ASSERT_TRUE(r.pass(1ns));
    ASSERT_EQ(r.rec->positions.size(), 2u);
    EXPECT_EQ(r.rec->positions[1].shape, 1u);
}

TEST(CursorTracker, RingOf32AndFailedHandles) {
    Poller r;
    for (std::uint64_t h = 1; h <= 33; ++h) {
        r.src.info.handle = h;
        ASSERT_TRUE(r.pass(20ms));
    }
    EXPECT_EQ(r.rec->shapes.size(), 33u);
    r.src.info.handle = 33;  // still in the ring: no new picture
    ASSERT_TRUE(r.pass(20ms));
    EXPECT_EQ(r.rec->shapes.size(), 33u);
    r.src.info.handle = 1;  // evicted: sent again with a new id
    ASSERT_TRUE(r.pass(20ms));
    ASSERT_EQ(r.rec->shapes.size(), 34u);
    EXPECT_EQ(r.rec->shapes.back().id, 33u);

    r.src.bad_handle = 99;
    r.src.info.handle = 99;
    const int calls = r.src.image_calls;
    ASSERT_TRUE(r.pass(20ms));
    ASSERT_TRUE(r.pass(20ms));
    EXPECT_EQ(r.src.image_calls, calls + 1);        // not tried again
    EXPECT_EQ(r.rec->positions.back().shape, 33u);  // keeps naming the last picture
    r.sink.open = false;
    r.src.info.handle = 50;
    EXPECT_FALSE(r.pass(20ms));
}

TEST(FitCursorImage, DownscalesLargeAndClampsHotSpot) {
    std::vector<std::uint8_t> big(256 * 256 * 4);
    for (std::size_t i = 0; i < 256 * 256; ++i) {
        const bool left = (i % 256) < 128;
        big[i * 4 + 0] = left ? 200 : 0;
        big[i * 4 + 3] = left ? 255 : 0;
    }
    auto c = fit_cursor_image(big, 256, 256, 101, 300);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->width, 128);
    EXPECT_EQ(c->height, 128);
    EXPECT_EQ(c->hot_x, 51);  // round(50.5)
    EXPECT_EQ(c->hot_y, 127);
    EXPECT_EQ(c->rgba[0], 200);
    EXPECT_EQ(c->rgba[3], 255);
    EXPECT_EQ(c->rgba[127 * 4 + 3], 0);
    std::vector<std::uint8_t> mid(32 * 48 * 4, 9);
    auto m = fit_cursor_image(mid, 32, 48, 3, 4);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->width, 32);
    EXPECT_EQ(m->height, 48);
    EXPECT_EQ(m->rgba, mid);
    EXPECT_FALSE(fit_cursor_image(mid, 32, 49, 0, 0));
}

// A source that reports what happens, as the X11 one does: its wait moves the manual clock
// to the next scripted event (applying it) or to the deadline.
class EventSource final : public CursorSource {
  public:
    struct Event {
        Instant at;
        CursorWait kind;
        CursorInfo info;
    };
    EventSource(test::ManualClock& clock, std::vector<Event> events)
        : clock_(clock), events_(std::move(events)) {}
    CursorInfo cursor_info() override { return info_; }
    std::pair<std::int32_t, std::int32_t> screen_size() override { return {1920, 1080}; }
    std::optional<CursorImage> cursor_image(std::uint64_t handle) override {
        CursorImage c;
        c.width = c.height = 8;
        c.rgba.assign(8 * 8 * 4, std::uint8_t(handle));
        return c;
    }
    CursorWait wait_event(Instant deadline, const WakeFd&) override {
        if (next_ < events_.size() && events_[next_].at <= deadline) {
            const Event& e = events_[next_++];
            if (e.at > clock_.now()) clock_.step(e.at - clock_.now());
            info_ = e.info;
            return e.kind;
        }
        if (deadline > clock_.now()) clock_.step(deadline - clock_.now());
        return CursorWait::Quiet;
    }

  private:
    test::ManualClock& clock_;
    std::vector<Event> events_;
    std::size_t next_ = 0;
    CursorInfo info_{1, 0, 0, true};
};

// Records what the cursor thread sends with the instant it was sent.
class TimedSink final : public HostSink {
  public:
    explicit TimedSink(test::ManualClock& clock) : clock_(clock) {}
    bool frame(proto::peer::Frame) override { return true; }
    bool cursor_shape(proto::peer::CursorShape s) override {
        shapes->push_back({clock_.now(), s.id});
        return true;
    }
    bool cursor_pos(proto::peer::CursorPos p) override {
        positions->push_back({clock_.now(), p});
        return true;
    }
    void capture_failed() override {}
    std::shared_ptr<std::vector<std::pair<Instant, std::uint32_t>>> shapes =
        std::make_shared<std::vector<std::pair<Instant, std::uint32_t>>>();
    std::shared_ptr<std::vector<std::pair<Instant, proto::peer::CursorPos>>> positions =
        std::make_shared<std::vector<std::pair<Instant, proto::peer::CursorPos>>>();

  private:
    test::ManualClock& clock_;
};

TEST(CursorLoop, SleepsUntilTheSourceReportsAndSendsAtOnce) {
    test::ManualClock clock;
    const Instant t0 = clock.start();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    clock.on_time = [&](Instant t) {
        if (t - t0 >= 63s) stop->store(true);
    };
    using W = CursorWait;
    std::vector<EventSource::Event> events = {
        {t0 + 60s, W::Moved, {1, 500, 300, true}},    // after a quiet minute
        {t0 + 61s, W::Changed, {2, 500, 300, true}},  // a new cursor, no motion
        {t0 + 62s, W::Moved, {2, 600, 300, true}},    // two moves 5 ms apart
        {t0 + 62s + 5ms, W::Moved, {2, 700, 300, true}},
    };
    auto sink = std::make_unique<TimedSink>(clock);
    auto shapes = sink->shapes;
    auto positions = sink->positions;
    cursor_thread_loop(std::move(sink), stop, std::make_unique<EventSource>(clock, events), nullptr,
                       &clock);
    ASSERT_EQ(shapes->size(), 2u);
    EXPECT_EQ((*shapes)[0].first, t0);
    EXPECT_EQ((*shapes)[1].first, t0 + 61s);
    ASSERT_EQ(positions->size(), 5u);
    EXPECT_EQ((*positions)[0].first, t0);
    // Sent the moment the move is reported, not at a later poll.
    EXPECT_EQ((*positions)[1].first, t0 + 60s);
    EXPECT_EQ((*positions)[1].second.x, std::uint16_t(std::lround(500.5 / 1920 * 65535)));
    // The new picture and a position naming it, with the pointer standing still.
    EXPECT_EQ((*positions)[2].first, t0 + 61s);
    EXPECT_EQ((*positions)[2].second.shape, 1u);
    // The second move waits out the gap after the first, then goes without another event.
    EXPECT_EQ((*positions)[3].first, t0 + 62s);
    EXPECT_EQ((*positions)[4].first, t0 + 62s + CursorTracker::kPosGap + 1ns);
    EXPECT_EQ((*positions)[4].second.x, std::uint16_t(std::lround(700.5 / 1920 * 65535)));
}

TEST(CursorLoop, EndsOnStopAndOnClosedChannel) {
    test::ManualClock clock;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    clock.on_time = [&](Instant t) {
        if (t - clock.start() >= 100ms) stop->store(true);
    };
    auto rec = std::make_shared<test::Recorded>();
    cursor_thread_loop(std::make_unique<test::RecordSink>(rec), stop,
                       std::make_unique<FakeSource>(), nullptr, &clock);
    EXPECT_EQ(rec->shapes.size(), 1u);
    EXPECT_EQ(rec->positions.size(), 1u);
    stop->store(false);
    auto closed = std::make_unique<test::RecordSink>(rec);
    closed->open = false;
    clock.on_time = nullptr;
    cursor_thread_loop(std::move(closed), stop, std::make_unique<FakeSource>(), nullptr, &clock);
    EXPECT_EQ(rec->shapes.size(), 2u);
}

}  // namespace
}  // namespace tavro::host
