/*
 * Turns a signal into an ordinary function call: the handler only writes a byte to a pipe, and a
 * detached thread blocked on the other end runs the callback, free to lock and allocate. The
 * handler finds the pipe through a global, which must be set before the handlers go in. Once the
 * thread has started, nothing here closes the pipe.
 */
#include "platform/exit_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/thread_guard.h"

namespace tavro::platform {

namespace {

int g_pipe_write = -1;

// Async-signal-safe: one byte into the pipe, the errno of the interrupted code kept.
void on_exit_signal(int sig) {
    const int saved = errno;
    const char b = static_cast<char>(sig);
    ssize_t w = ::write(g_pipe_write, &b, 1);
    (void)w;
    errno = saved;
}

}  // namespace

bool install_exit_signals(std::function<void()> on_signal) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    g_pipe_write = fds[1];
    try {
        std::thread([fd = fds[0], cb = std::move(on_signal)] {
            pthread_setname_np(pthread_self(), "tavro-signals");
            (void)run_guarded("tavro-signals", [&] {
                char b;
                for (;;) {
                    const ssize_t n = ::read(fd, &b, 1);
                    // The byte holds the signal number but is not looked at: SIGTERM and SIGINT
                    // run the same callback.
                    if (n == 1) {
                        if (cb) cb();
                        continue;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    return;
                }
            });
        }).detach();
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        g_pipe_write = -1;
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = on_exit_signal;
    sigemptyset(&sa.sa_mask);
    // The reset is per signal: SIGTERM and then SIGINT put two bytes in the pipe, one callback run
    // each.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

}  // namespace tavro::platform
