#pragma once
// A wake-up that poll() can wait on beside other descriptors: any thread notifies, the
// owner's wait returns. For threads that sleep on an X connection or a socket and must
// still hear a stop, an acknowledgement or a command at once.
#include <chrono>
#include <optional>

namespace tavro {

class WakeFd {
  public:
    WakeFd();  // an eventfd; without one, waits only time out
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Any thread; never blocks. Notices before the next wait are kept, not lost.
    void notify() const;
    // Takes every pending notice; true when there was one.
    bool clear() const;

  private:
    int fd_ = -1;
};

enum class WaitOutcome { Readable, Woken, TimedOut };

// Waits until `fd` (when not negative) is readable, `wake` is notified (the notice is
// taken) or `timeout` passes (none: no limit).
WaitOutcome wait_fd_or_wake(int fd, const WakeFd& wake,
                            std::optional<std::chrono::nanoseconds> timeout);

}  // namespace tavro
