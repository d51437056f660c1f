/*
 * Makes a notice from another thread visible to poll through an eventfd counter. notify() adds one
 * to it, clear() reads it back to zero, and wait_fd_or_wake() polls it beside the caller's
 * descriptor.
 */
#include "common/wake_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace tavro {

// Non-blocking, so clear() returns at once on a zero counter and notify() does not sleep on a full
// one.
WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeFd::notify() const {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // Fails only when the counter is full, which is a pending notice too.
    (void)!::write(fd_, &one, sizeof one);
}

bool WakeFd::clear() const {
    if (fd_ < 0) return false;
    std::uint64_t n = 0;
    // One read takes the whole count, so several notices collapse into a single true.
    return ::read(fd_, &n, sizeof n) == ssize_t(sizeof n) && n > 0;
}

WaitOutcome wait_fd_or_wake(int fd, const WakeFd& wake,
                            std::optional<std::chrono::nanoseconds> timeout) {
    using namespace std::chrono;
    pollfd p[2];
    nfds_t n = 0;
    int wake_slot = -1, fd_slot = -1;
    if (wake.valid()) {
        p[n] = pollfd{wake.fd(), POLLIN, 0};
        wake_slot = int(n++);
    }
    if (fd >= 0) {
        p[n] = pollfd{fd, POLLIN, 0};
        fd_slot = int(n++);
    }
    // A fixed end keeps interruptions from stretching the wait: a 100 ms timeout interrupted after
    // 30 ms polls again for 70 ms.
    const auto end = timeout ? steady_clock::now() + *timeout : steady_clock::time_point::max();
    for (;;) {
        timespec ts{};
        timespec* tsp = nullptr;
        if (timeout) {
            const auto left = end - steady_clock::now();
            if (left <= nanoseconds::zero()) return WaitOutcome::TimedOut;
            // tv_nsec must stay below one second, so 1.5 s becomes 1 and 500000000.
            const auto s = duration_cast<seconds>(left);
            ts.tv_sec = s.count();
            ts.tv_nsec = long(duration_cast<nanoseconds>(left - s).count());
            tsp = &ts;
        }
        if (n == 0) {
            if (!timeout) return WaitOutcome::TimedOut;  // nothing could ever wake us
            std::this_thread::sleep_for(end - steady_clock::now());
            return WaitOutcome::TimedOut;
        }
        const int rc = ::ppoll(p, n, tsp, nullptr);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return WaitOutcome::TimedOut;
        }
        if (rc == 0) return WaitOutcome::TimedOut;
        // The wake-up wins when both are ready; the other descriptor is left unread for the next
        // wait.
        if (wake_slot >= 0 && (p[wake_slot].revents & POLLIN)) {
            wake.clear();
            return WaitOutcome::Woken;
        }
        // Hang-ups and errors, which poll reports unasked, count as Readable too.
        if (fd_slot >= 0 && p[fd_slot].revents != 0) return WaitOutcome::Readable;
    }
}

}  // namespace tavro
