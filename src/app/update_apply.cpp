// The install steps in the order that keeps a working program on disk at every moment:
// the new file is complete and synced before anything moves, the old one keeps a second
// name until the new one has started, and every failure before that undoes itself.
#include "app/update_apply.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/fatal.h"
#include "core/self_exe.h"
#include "platform/private_files.h"

extern char** environ;

namespace tavro {

namespace fs = std::filesystem;

namespace {

Error os_failure(std::string_view what, int e) {
    return err(std::string(what) + ": " + os_error_text(e));
}

Result<fs::path> running_exe() {
    SelfExePath self = self_exe_path();
    if (!self) return os_failure("current_exe", self.error);
    return fs::path(std::move(self.path));
}

// A file descriptor closed with its owner.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    // Closes now; the error of close(2), or 0.
    int reset() {
        if (fd_ < 0) return 0;
        const int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// The copy of the new version beside the executable, open and locked: the lock tells the
// clean-up at start (remove_stale_update_copies) that an install is using it.
struct NewCopy {
    std::string path;
    Fd fd;
};

constexpr std::string_view kCopyInfix = ".new-";

// Copies `from` to a fresh file beside `exe`: synced, mode 0755, still open.
Result<NewCopy> copy_beside(const fs::path& from, const fs::path& exe) {
    constexpr std::string_view kWhat = "yeni sürüm kopyalanamadı";
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return os_failure(kWhat, errno);
    NewCopy copy{exe.string() + std::string(kCopyInfix) + "XXXXXX", Fd()};
    copy.fd = Fd(::mkostemp(copy.path.data(), O_CLOEXEC));
    if (copy.fd.get() < 0) return os_failure(kWhat, errno);
    const int out = copy.fd.get();
    int e = ::flock(out, LOCK_EX) == 0 ? 0 : errno;
    char buf[65536];
    while (!e) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) e = errno;
            break;
        }
        for (ssize_t done = 0; done < n && !e;) {
            const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) e = errno;
            if (w > 0) done += w;
        }
    }
    if (!e && ::fchmod(out, 0755) != 0) e = errno;
    if (!e && ::fsync(out) != 0) e = errno;
    if (e) {
        ::unlink(copy.path.c_str());
        return os_failure(kWhat, e);
    }
    return copy;
}

// Letters and digits, as mkstemp fills its six X.
bool is_temp_suffix(std::string_view s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Makes the renames in `dir` durable; a file system that cannot sync a directory loses
// nothing by it, so failures are ignored.
void sync_dir(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The download's own private directory goes with it.
void remove_download(const fs::path& downloaded) {
    ::unlink(downloaded.c_str());
    const fs::path dir = downloaded.parent_path();
    if (dir.filename().string().starts_with("tavro-update-")) ::rmdir(dir.c_str());
}

}  // namespace

fs::path backup_path(const fs::path& exe) {
    fs::path p = exe;
    p.replace_extension("exe.bak");
    return p;
}

Result<SwappedExe> swap_in_update(const fs::path& downloaded, const fs::path& exe,
                                  const ApplyHooks& hooks) {
    auto copy = copy_beside(downloaded, exe);
    if (!copy) return err(copy.error());
    const std::string& tmp = copy->path;
    const fs::path backup = backup_path(exe);
    // A backup left by an interrupted earlier install is replaced.
    if ((::unlink(backup.c_str()) != 0 && errno != ENOENT) ||
        ::link(exe.c_str(), backup.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return os_failure("yedek oluşturulamadı", e);
    }
    const int rc =
        hooks.rename ? hooks.rename(tmp.c_str(), exe.c_str()) : ::rename(tmp.c_str(), exe.c_str());
    if (rc != 0) {
        // rename is all or nothing: the old executable never left its name.
        const int e = errno;
        ::unlink(backup.c_str());
        ::unlink(tmp.c_str());
        return os_failure("yeni sürüm yerine konamadı", e);
    }
    // Closed before anything runs it: a file open for writing cannot be executed.
    if (const int e = copy->fd.reset(); e != 0) {
        (void)::rename(backup.c_str(), exe.c_str());
        return os_failure("yeni sürüm kopyalanamadı", e);
    }
    sync_dir(exe.parent_path());
    return SwappedExe{exe, backup};
}

void remove_stale_update_copies(const fs::path& exe) {
    const std::string prefix = exe.filename().string() + std::string(kCopyInfix);
    const fs::path dir_path = exe.parent_path().empty() ? fs::path(".") : exe.parent_path();
    DIR* dir = ::opendir(dir_path.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    const uid_t me = ::geteuid();
    while (const dirent* ent = ::readdir(dir)) {
        const std::string_view name = ent->d_name;
        if (!name.starts_with(prefix) || !is_temp_suffix(name.substr(prefix.size()))) continue;
        // O_NOFOLLOW: a link of that name is not ours to follow; it is left alone.
        Fd fd(::openat(dfd, ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // an install is running
        // Still the file that was checked under that name.
        struct stat now {};
        if (::fstatat(dfd, ent->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            (void)::unlinkat(dfd, ent->d_name, 0);
    }
    ::closedir(dir);
}

Status restore_backup(const SwappedExe& swapped) {
    if (::rename(swapped.backup.c_str(), swapped.exe.c_str()) != 0)
        return os_failure("yedek geri konamadı", errno);
    sync_dir(swapped.exe.parent_path());
    return {};
}

Status start_detached(const fs::path& exe) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return os_failure("yeni sürüm başlatılamadı", rc);
    return {};
}

Status apply_update(const fs::path& downloaded, const ApplyHooks& hooks) {
    // The download has served once it is copied or the install failed: a new attempt
    // downloads anew, and a file of the release's size stays nowhere.
    fs::path exe = hooks.exe;
    if (exe.empty()) {
        auto r = running_exe();
        if (!r) {
            remove_download(downloaded);
            return err(r.error());
        }
        exe = std::move(r).value();
    }
    auto swapped = swap_in_update(downloaded, exe, hooks);
    remove_download(downloaded);
    if (!swapped) return err(swapped.error());

    if (hooks.exit_path) hooks.exit_path();
    auto end = [&](int code) {
        if (hooks.exit) return hooks.exit(code);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    };
    if (auto s = start_detached(exe); !s) {
        // The program has shut down already; it ends with the old version back in place.
        std::string text = "Güncelleme kurulamadı: " + s.error();
        if (auto r = restore_backup(*swapped); !r) text += "; " + r.error();
        report_fatal(text);
        end(1);
        return err(text);
    }
    ::unlink(swapped->backup.c_str());
    end(0);
    return {};
}

}  // namespace tavro
