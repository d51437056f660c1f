/*
 * Keeps one deadline in a state shared by all copies of a timer and calls wake_ui when it passes.
 * arm_wake_timer moves or clears the deadline and signals the condition variable; wake_timer_loop,
 * run by the thread that start_wake_timer_thread makes, then works out afresh how long to sleep.
 * Both hold the state's mutex while they touch the deadline.
 */
#include "core/wake_timer.h"

#include <pthread.h>

#include <thread>

#include "core/thread_guard.h"

namespace tavro {

namespace {

class SteadyClock final : public WakeClock {
  public:
    WakeInstant now() override { return std::chrono::steady_clock::now(); }
    void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
              std::optional<std::uint32_t> ms) override {
        if (ms)
            cv.wait_for(lk, std::chrono::milliseconds(*ms));
        else
            cv.wait(lk);
    }
};

}  // namespace

std::shared_ptr<WakeClock> steady_wake_clock() {
    return std::make_shared<SteadyClock>();
}

WakeTimer::WakeTimer(std::shared_ptr<WakeClock> clock) : s_(std::make_shared<State>()) {
    s_->clock = clock ? std::move(clock) : steady_wake_clock();
}

void WakeTimer::stop() const {
    {
        std::lock_guard lk(s_->mu);
        // Set under the mutex so that the loop cannot miss it between its check and its wait.
        s_->stop = true;
    }
    s_->cond.notify_all();
}

bool WakeTimer::armed() const {
    std::lock_guard lk(s_->mu);
    return s_->deadline.has_value();
}

std::optional<std::uint32_t> wake_wait_ms(std::chrono::nanoseconds remaining) {
    if (remaining.count() <= 0) return 0;
    const auto ns = static_cast<unsigned long long>(remaining.count());
    // Rounded up, so 1,500,000 ns waits 2 ms; rounding down would turn the last fraction into
    // repeated waits of 0 ms until the deadline.
    const unsigned long long ms = ns / 1000000ULL + (ns % 1000000ULL ? 1 : 0);
    if (ms >= 4294967295ULL) return std::nullopt;
    return static_cast<std::uint32_t>(ms);
}

void arm_wake_timer(const WakeTimer& t, std::optional<std::chrono::nanoseconds> d) {
    {
        std::lock_guard lk(t.s_->mu);
        if (d) {
            // Saturate rather than overflow on absurd delays.
            const auto now = t.s_->clock->now();
            const auto room = WakeInstant::max() - now - std::chrono::milliseconds(500);
            const auto add = *d > room ? room : *d;
            t.s_->deadline = now + add + std::chrono::milliseconds(500);
        } else {
            t.s_->deadline.reset();
        }
    }
    t.s_->cond.notify_one();
}

void wake_timer_loop(const WakeTimer& t, const WakeSlot& slot) {
    auto& s = *t.s_;
    std::unique_lock lk(s.mu);
    while (!s.stop) {
        if (!s.deadline) {
            s.clock->wait(s.cond, lk, std::nullopt);
            continue;
        }
        const auto now = s.clock->now();
        if (now < *s.deadline) {
            s.clock->wait(s.cond, lk, wake_wait_ms(*s.deadline - now));
            continue;
        }
        // Cleared before firing so that one deadline wakes the GUI once; the mutex is then
        // released so that the callback may arm the timer again.
        s.deadline.reset();
        lk.unlock();
        wake_ui(slot);
        lk.lock();
    }
}

bool start_wake_timer_thread(const WakeTimer& t, const WakeSlot& slot) {
    try {
        // Captured by value: the copies share the state, so the detached thread may outlive the
        // caller's objects.
        std::thread th([t, slot] {
            pthread_setname_np(pthread_self(), "tavro-watchdog");
            // Without it the GUI still repaints on its own requests; only the deadline
            // safety net is gone.
            (void)run_guarded("tavro-watchdog", [&] { wake_timer_loop(t, slot); });
        });
        th.detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tavro
