// Process start and the background reaper. The reaper is one thread that polls a pidfd
// per detached child and an eventfd for new ones; it starts with the first detached
// child and is stopped and joined when the process exits.
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace tavro::platform {

namespace {

// mu_ guards children_, stop_ and the start of thread_; wake_fd_ is set once by the constructor
// and used without the lock. While the thread runs only it removes children, so a descriptor it is
// polling stays open and its number cannot be reused meanwhile.
class Reaper {
  public:
    static Reaper& get() {
        static Reaper r;
        return r;
    }

    // Takes over a child nobody has waited for yet. The kernel keeps such a pid reserved, so a
    // child that has already ended still gets its pidfd, readable at once.
    void add(pid_t pid) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            // No pidfd (very old kernel): a blocking wait on a thread of its own.
            std::thread([pid] { wait_child(pid); }).detach();
            return;
        }
        {
            std::lock_guard lk(mu_);
            children_.push_back({pid, fd});
            if (!thread_.joinable() && wake_fd_ >= 0) thread_ = std::thread([this] { run(); });
        }
        poke();
    }

    // run() takes mu_ itself, so the lock is released before the join. Children still running are
    // not waited for; only their pidfds are closed.
    ~Reaper() {
        {
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        poke();
        if (thread_.joinable()) thread_.join();
        for (auto& c : children_) ::close(c.fd);
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

  private:
    struct Child {
        pid_t pid;
        int fd;
    };

    Reaper() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void poke() {
        if (wake_fd_ < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lk(mu_);
                if (stop_) return;
                fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
                // Poll works on a copy taken under the lock, since it may sleep without limit and
                // add() must not wait for it. Slot 0 is the wake descriptor; children begin at 1.
                for (auto& c : children_) fds.push_back({c.fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds[0].revents) {
                // Reading resets the eventfd's counter; left unread, it would make every later
                // poll return at once.
                std::uint64_t v;
                [[maybe_unused]] auto n = ::read(wake_fd_, &v, sizeof v);
            }
            std::lock_guard lk(mu_);
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                // Looked up by descriptor, not index: erasing shifts the list, and add() may have
                // extended it since the copy.
                for (auto it = children_.begin(); it != children_.end(); ++it) {
                    if (it->fd != fds[i].fd) continue;
                    int st;
                    // 0 means still running, so the child stays listed; its pid or -1 drops it.
                    if (::waitpid(it->pid, &st, WNOHANG) != 0) {
                        ::close(it->fd);
                        children_.erase(it);
                    }
                    break;
                }
            }
        }
    }

    std::mutex mu_;
    std::vector<Child> children_;
    std::thread thread_;
    int wake_fd_ = -1;
    bool stop_ = false;
};

// posix_spawnp wants an array of non-const char pointers ending in null, so the strings are copied
// and `ptrs` points into the copies. A copied Argv would still point into the first one's strings.
struct Argv {
    explicit Argv(const std::vector<std::string>& args) : strings(args) {
        for (auto& s : strings) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> ptrs;
};

Spawned spawn_with(const std::vector<std::string>& args, int out_fd) {
    Spawned r;
    if (args.empty() || args[0].empty()) {
        r.error = ENOENT;
        return r;
    }
    Argv argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child performs these actions in order: the pipe must be on standard output before
    // everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv.ptrs[0], &fa, nullptr, argv.ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.error = rc;
        return r;
    }
    r.pid = pid;
    return r;
}

}  // namespace

Spawned spawn_detached(const std::vector<std::string>& argv) {
    Spawned r = spawn_with(argv, -1);
    if (r.ok()) Reaper::get().add(r.pid);
    return r;
}

SpawnedReader spawn_reading(const std::vector<std::string>& argv) {
    SpawnedReader r;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        r.child.error = errno;
        return r;
    }
    // The parent drops its write end as soon as the child has one; while it stayed open, the
    // reader would never see end of file.
    r.child = spawn_with(argv, p[1]);
    ::close(p[1]);
    if (!r.child.ok()) {
        ::close(p[0]);
        return r;
    }
    r.out_fd = p[0];
    return r;
}

// Not for a pid given to spawn_detached, whose status the reaper collects. The result is the raw
// wait status: exit code 3 comes back as 768, and WEXITSTATUS turns it into 3.
int wait_child(pid_t pid) {
    int st = 0;
    for (;;) {
        if (::waitpid(pid, &st, 0) == pid) return st;
        if (errno != EINTR) return -1;
    }
}

}  // namespace tavro::platform
