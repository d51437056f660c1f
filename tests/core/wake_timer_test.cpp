/*
 * Checks the wake timer by running its loop on a second thread while the test arms deadlines and
 * moves a fake clock. The two threads meet in the waits the clock records and in an atomic count
 * of wakes. Since the loop runs at its own pace, the tests poll for an expected wait or count
 * before they move on. The last two tests let start_wake_timer_thread make the thread, one of them
 * on real time.
 */
#include "core/wake_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// A clock that moves only when told; waits are recorded and last at most 2 ms of real
// time, so the loop re-reads the clock often.
class FakeClock final : public WakeClock {
  public:
    WakeInstant now() override {
        std::lock_guard lk(mu_);
        return t_;
    }
    void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
              std::optional<std::uint32_t> ms) override {
        {
            std::lock_guard g(mu_);
            waits_.push_back(ms);
        }
        // The requested time is only recorded, never slept: even a wait without limit returns
        // after about 2 ms, so the loop notices a set(), which notifies nobody.
        cv.wait_for(lk, 2ms);
    }
    void set(std::chrono::nanoseconds since_start) {
        std::lock_guard lk(mu_);
        t_ = WakeInstant{} + since_start;
    }
    // The outer optional is empty until the loop has waited once; an empty inner one is a recorded
    // wait without a time limit.
    std::optional<std::optional<std::uint32_t>> last_wait() {
        std::lock_guard lk(mu_);
        if (waits_.empty()) return std::nullopt;
        return waits_.back();
    }

  private:
    std::mutex mu_;
    WakeInstant t_{};
    std::vector<std::optional<std::uint32_t>> waits_;
};

template <class F>
bool eventually(F f) {
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

struct Rig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    WakeTimer timer{clock};
    WakeSlot slot;
    std::atomic<int> fired{0};
    std::thread th;
    Rig() {
        slot.set([this] { ++fired; });
        th = std::thread([this] { wake_timer_loop(timer, slot); });
    }
    // The loop's thread uses the timer, the slot and `fired`, so it must end before they are
    // destroyed; without stop() the join would never return.
    ~Rig() {
        timer.stop();
        th.join();
    }
    bool waiting(std::optional<std::uint32_t> ms) {
        return eventually(
            [&] { return clock->last_wait() == std::optional<std::optional<std::uint32_t>>(ms); });
    }
};

}  // namespace

TEST(WakeTimer, WaitRounding) {
    EXPECT_EQ(wake_wait_ms(1200us), 2u);
    EXPECT_EQ(wake_wait_ms(3ms), 3u);
    EXPECT_EQ(wake_wait_ms(1ns), 1u);
    EXPECT_EQ(wake_wait_ms(0ns), 0u);
    EXPECT_EQ(wake_wait_ms(4294967294ms), 4294967294u);
    // One nanosecond more would round up to 4294967295, the largest 32-bit value; the result is
    // "no limit" instead of that number.
    EXPECT_EQ(wake_wait_ms(4294967294ms + 1ns), std::nullopt);
    EXPECT_EQ(wake_wait_ms(std::chrono::hours(24 * 365 * 100)), std::nullopt);
}

TEST(WakeTimer, FiresAtTheDeadlineNeverEarly) {
    Rig r;
    ASSERT_TRUE(r.waiting(std::nullopt));  // not armed: no time limit
    // Half a second is added to the delay asked for: 0 s gives a wait of 500 ms here, 1 s gives
    // 1500 ms below.
    arm_wake_timer(r.timer, 0ns);          // deadline 0.5 s
    ASSERT_TRUE(r.waiting(500u));
    r.clock->set(499999999ns);  // 1 ns short: waits 1 ms, does not fire
    ASSERT_TRUE(r.waiting(1u));
    EXPECT_EQ(r.fired.load(), 0);
    r.clock->set(500ms);  // equal to the deadline: fires once, then not armed
    ASSERT_TRUE(eventually([&] { return r.fired.load() == 1; }));
    ASSERT_TRUE(r.waiting(std::nullopt));
    EXPECT_FALSE(r.timer.armed());
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(r.fired.load(), 1);
}

TEST(WakeTimer, RearmMovesAndNoneCancels) {
    Rig r;
    arm_wake_timer(r.timer, 1s);  // deadline 1.5 s
    ASSERT_TRUE(r.waiting(1500u));
    arm_wake_timer(r.timer, 100ms);  // earlier: 0.6 s
    ASSERT_TRUE(r.waiting(600u));
    arm_wake_timer(r.timer, 2s);  // later: 2.5 s
    ASSERT_TRUE(r.waiting(2500u));
    arm_wake_timer(r.timer, std::nullopt);  // cancelled
    ASSERT_TRUE(r.waiting(std::nullopt));
    r.clock->set(10s);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(r.fired.load(), 0);
    // Absurd delays saturate instead of overflowing.
    arm_wake_timer(r.timer, std::chrono::nanoseconds::max());
    ASSERT_TRUE(r.waiting(std::nullopt));
    // A cancelled timer also waits without limit; armed() tells this far deadline from none.
    EXPECT_TRUE(r.timer.armed());
    EXPECT_EQ(r.fired.load(), 0);
}

TEST(WakeTimer, RealThreadWakesTheSlot) {
    WakeTimer timer;
    WakeSlot slot;
    std::atomic<int> fired{0};
    slot.set([&] { ++fired; });
    ASSERT_TRUE(start_wake_timer_thread(timer, slot));
    const auto t0 = std::chrono::steady_clock::now();
    arm_wake_timer(timer, 10ms);
    ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 510ms);
    // The wake refers to the local `fired` and a detached thread cannot be joined, so the slot is
    // emptied before this function returns.
    slot.clear();
    timer.stop();  // the detached thread ends
}

TEST(WakeTimer, AThrowingWakeEndsOnlyTheWatchdog) {
    auto clock = std::make_shared<FakeClock>();
    WakeTimer timer{clock};
    WakeSlot slot;
    std::atomic<int> fired{0};
    slot.set([&] {
        ++fired;
        throw std::runtime_error("repaint failed");
    });
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start_wake_timer_thread(timer, slot));
    arm_wake_timer(timer, 0ns);
    clock->set(1s);
    ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
    // The watchdog is gone (the process is not): later deadlines pass unnoticed.
    arm_wake_timer(timer, 0ns);
    // Armed at 1 s, the second deadline is 1.5 s, so a living loop would fire by now.
    clock->set(5s);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Tavro: panic: panicked at an uncaught exception on thread tavro-watchdog:\n"
                  "repaint failed"),
              std::string::npos);
    timer.stop();
}
