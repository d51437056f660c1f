// zenity --file-selection under a registry of open dialogs. A dialog's pid is forgotten
// before it is reaped (waitid with WNOWAIT first), so closing never signals a pid that
// may already belong to another process.
#include "platform/file_chooser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "common/text.h"
#include "platform/spawn.h"

namespace tavro::platform {

struct FileChooserHandle::State {
    pid_t pid = -1;      // while the program runs and is not yet reaped
    bool ended = false;  // closed from outside: do not start, or stop
    bool running = false;
};

namespace {

struct Registry {
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::shared_ptr<FileChooserHandle::State>> open;
};

void end_at_exit();

// Never destroyed: workers may still use it while the process exits, when the exit
// handler closes the dialogs they wait for.
Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;
        std::atexit(end_at_exit);
        return reg;
    }();
    return *r;
}

// Signals the dialogs of `states` and waits until none of them runs any more.
template <class States>
void end_locked(std::unique_lock<std::mutex>& lk, Registry& reg, const States& states) {
    for (auto& s : states) s->ended = true;
    auto all_done = [&] {
        for (auto& s : states)
            if (s->running) return false;
        return true;
    };
    for (const int sig : {SIGTERM, SIGKILL}) {
        if (all_done()) return;
        for (auto& s : states)
            if (s->pid > 0) ::kill(s->pid, sig);
        reg.cv.wait_for(lk, std::chrono::seconds(2), all_done);
    }
}

// Reads the child's output until it ends or the child has exited (a grandchild that
// kept the pipe open does not hold the dialog's caller), keeping at most `keep` bytes.
std::string read_output(int fd, pid_t pid, std::size_t keep) {
    std::string out;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool exited = false;
    char buf[4096];
    for (;;) {
        if (pidfd >= 0 && !exited) {
            pollfd p[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (p[1].revents) {
                exited = true;
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            }
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::size_t room = keep > out.size() ? keep - out.size() : 0;
        out.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    }
    if (pidfd >= 0) ::close(pidfd);
    return out;
}

void end_at_exit() {
    end_file_choosers();
}

}  // namespace

FileChooserHandle::FileChooserHandle() : s_(std::make_shared<State>()) {}

FileChooserHandle::~FileChooserHandle() {
    end();
}

void FileChooserHandle::end() {
    auto& reg = registry();
    std::unique_lock lk(reg.mu);
    end_locked(lk, reg, std::initializer_list<std::shared_ptr<State>>{s_});
}

void end_file_choosers() {
    auto& reg = registry();
    std::unique_lock lk(reg.mu);
    const auto open = reg.open;
    end_locked(lk, reg, open);
}

std::optional<std::string> chosen_path_from_output(std::string out) {
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) return std::nullopt;
    std::string path;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < out.size();) {
        const auto cp = next_code_point(out, pos);
        append_utf8(path, cp ? *cp : U'\uFFFD');
        if (++chars >= kChosenPathLimit) return std::nullopt;
    }
    return path;
}

FileChoice choose_wav_file(FileChooserHandle& handle) {
    FileChoice r;
    auto& reg = registry();
    auto s = handle.s_;
    SpawnedReader child;
    {
        std::lock_guard lk(reg.mu);
        if (s->ended || s->running) return r;
        child = spawn_reading({"zenity", "--file-selection", "--file-filter=WAV | *.wav *.WAV"});
        if (!child.child.ok()) {
            r.unavailable = child.child.error == ENOENT || child.child.error == EACCES;
            return r;
        }
        s->pid = child.child.pid;
        s->running = true;
        reg.open.insert(s);
    }
    // Enough for any path under the limit in four-byte characters, and its newline.
    std::string out = read_output(child.out_fd, child.child.pid, kChosenPathLimit * 4 + 2);
    ::close(child.out_fd);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child.child.pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    bool ended;
    {
        std::lock_guard lk(reg.mu);
        s->pid = -1;
        ended = s->ended;
    }
    const int st = wait_child(child.child.pid);
    {
        std::lock_guard lk(reg.mu);
        s->running = false;
        reg.open.erase(s);
    }
    reg.cv.notify_all();
    if (ended || st < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return r;
    r.path = chosen_path_from_output(std::move(out));
    return r;
}

}  // namespace tavro::platform
