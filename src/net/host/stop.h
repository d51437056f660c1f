#pragma once
// Stopping a host thread that sleeps. Its owner sets the stop flag with request_stop,
// which also wakes the thread when it sleeps under that flag (a StopWake in scope); a
// sleeping thread still reads its flag at least every kStopRecheck, for flags set by a
// plain store.
#include <atomic>
#include <chrono>

#include "common/wake_fd.h"
#include "net/host/clock.h"

namespace tavro::host {

inline constexpr Nanos kStopRecheck = std::chrono::milliseconds(250);

// Sets the flag, then wakes every StopWake made for it.
void request_stop(std::atomic<bool>& flag);

// While it lives, request_stop on `flag` notifies `wake()`.
class StopWake {
  public:
    explicit StopWake(const std::atomic<bool>& flag);
    ~StopWake();
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;

    const WakeFd& wake() const { return wake_; }

  private:
    const std::atomic<bool>* flag_;
    WakeFd wake_;
};

}  // namespace tavro::host
