/*
 * Starts Xvfb as a child process, learns its display number through a pipe and puts it in DISPLAY
 * for this process. The constructor returns once the number is read; on failure pid_ stays or
 * becomes -1, which running() reports. Both ways of ending the server go through stop, which also
 * reaps it.
 */
#include "tests/host/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace tavro::test {

Xvfb::Xvfb(std::vector<std::string> extra) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Only the write end goes to the server, as fd 3.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                     "2560x1440x24", "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers refer into args, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With our copy closed, a server that dies early gives end of file below instead of a 15 s
    // wait.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    std::string num;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        // The server writes its number and a newline: "5\n" becomes ":5".
        if (n <= 0 || c == '\n') break;
        num.push_back(c);
    }
    close(fds[0]);
    if (num.empty()) {
        stop(SIGKILL);
        return;
    }
    display_ = ":" + num;
    setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
    stop(SIGTERM);
}

void Xvfb::kill_now() {
    stop(SIGKILL);
}

void Xvfb::stop(int sig) {
    // Makes a second stop harmless after kill_now, and keeps -1 away from kill, where it would
    // signal many processes.
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    // Allows about 2 s, 200 waits of 10 ms, before forcing the end.
    for (int i = 0; i < 200; ++i) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace tavro::test
