/*
 * Starts a program with posix_spawn and exchanges lines of text with it. The constructor wires up
 * the pipes, write_line sends to the child, and read_line hands out lines from a buffer that it
 * fills from the child's output. The object owns the pid and the parent's two pipe ends. A failed
 * start is not thrown, so check started() before using the other methods.
 */
#pragma once
// A child process with pipes on its stdin and stdout, read line by line with a deadline.
// The child is killed and reaped when the object goes away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; passing it on gives the child the parent's
// environment.
extern char** environ;

namespace tavro::test {

class ChildProcess {
  public:
    // argv[0] must be a path, since posix_spawn does not search PATH.
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // All four pipe ends are close-on-exec, but the copies made by dup2 are not, so the child
        // keeps only its stdin and stdout.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent must drop the child's ends: while it held a write end itself, read_line would
        // never see end of output.
        close(in[0]);
        close(out[1]);
        to_child_ = in[1];
        from_child_ = out[0];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (to_child_ >= 0) close(to_child_);
        if (from_child_ >= 0) close(from_child_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Reaps the killed child so that no zombie is left.
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    bool write_line(const std::string& line) {
        std::string s = line + "\n";
        std::size_t done = 0;
        while (done < s.size()) {
            ssize_t n = ::write(to_child_, s.data() + done, s.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // nullopt on end of output or when the deadline passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        // The deadline is fixed once, so partial reads and interrupted polls cannot stretch the
        // timeout.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Buffered text comes first: after a read of "a\nb\nc", two calls return "a" and "b"
            // without polling, and "c" waits for its newline.
            auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{from_child_, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return std::nullopt;
            char chunk[512];
            ssize_t n = ::read(from_child_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int to_child_ = -1, from_child_ = -1;
    std::string buf_;
};

}  // namespace tavro::test
