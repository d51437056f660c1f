#pragma once
// The repaint watchdog: a deadline that the per-frame logic re-arms every frame. When
// no frame re-arms it in time, the thread "tavro-watchdog" wakes the GUI itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/wake.h"

namespace tavro {

using WakeInstant = std::chrono::steady_clock::time_point;

// The timer's view of time, replaceable in tests.
class WakeClock {
  public:
    virtual ~WakeClock() = default;
    virtual WakeInstant now() = 0;
    // Waits on `cv` (releasing `lk`) for at most `ms` milliseconds, or without limit.
    virtual void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                      std::optional<std::uint32_t> ms) = 0;
};

std::shared_ptr<WakeClock> steady_wake_clock();

class WakeTimer {
  public:
    explicit WakeTimer(std::shared_ptr<WakeClock> clock = steady_wake_clock());

    // Ends wake_timer_loop (tests only; the real thread runs until the process ends).
    void stop() const;
    bool armed() const;

    friend void arm_wake_timer(const WakeTimer& t, std::optional<std::chrono::nanoseconds> d);
    friend void wake_timer_loop(const WakeTimer& t, const WakeSlot& slot);

  private:
    struct State {
        std::mutex mu;
        std::condition_variable cond;
        std::optional<WakeInstant> deadline;
        bool stop = false;
        std::shared_ptr<WakeClock> clock;
    };
    std::shared_ptr<State> s_;
};

// Deadline = now + d + 0.5 s, or not armed when `d` is nothing. Any thread.
void arm_wake_timer(const WakeTimer& t, std::optional<std::chrono::nanoseconds> d);

// Body of "tavro-watchdog": fires wake_ui(slot) at each passed deadline.
void wake_timer_loop(const WakeTimer& t, const WakeSlot& slot);

// Starts the detached "tavro-watchdog" thread; false when no thread could be started.
bool start_wake_timer_thread(const WakeTimer& t, const WakeSlot& slot);

// A remaining time as the wait in whole milliseconds, rounded up; nothing (no limit)
// at 4,294,967,295 ms or more.
std::optional<std::uint32_t> wake_wait_ms(std::chrono::nanoseconds remaining);

}  // namespace tavro
