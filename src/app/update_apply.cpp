// The install steps in the order that keeps a working program on disk at every moment:
// the new file is complete and synced before anything moves, the old one keeps a second
// name until the new one has started, and every failure before that undoes itself.
#include "app/update_apply.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

// Copies `from` to a fresh file beside `exe`; the path of the synced 0755 copy.
Result<std::string> copy_beside(const fs::path& from, const fs::path& exe) {
    constexpr std::string_view kWhat = "yeni sürüm kopyalanamadı";
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return os_failure(kWhat, errno);
    std::string tmp = exe.string() + ".new-XXXXXX";
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return os_failure(kWhat, e);
    }
    int e = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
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
        if (e) break;
    }
    if (!e && ::fchmod(out, 0755) != 0) e = errno;
    if (!e && ::fsync(out) != 0) e = errno;
    if (::close(out) != 0 && !e) e = errno;
    ::close(in);
    if (e) {
        ::unlink(tmp.c_str());
        return os_failure(kWhat, e);
    }
    return tmp;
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
    auto tmp = copy_beside(downloaded, exe);
    if (!tmp) return err(tmp.error());
    const fs::path backup = backup_path(exe);
    // A backup left by an interrupted earlier install is replaced.
    if ((::unlink(backup.c_str()) != 0 && errno != ENOENT) ||
        ::link(exe.c_str(), backup.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp->c_str());
        return os_failure("yedek oluşturulamadı", e);
    }
    const int rc = hooks.rename ? hooks.rename(tmp->c_str(), exe.c_str())
                                : ::rename(tmp->c_str(), exe.c_str());
    if (rc != 0) {
        // rename is all or nothing: the old executable never left its name.
        const int e = errno;
        ::unlink(backup.c_str());
        ::unlink(tmp->c_str());
        return os_failure("yeni sürüm yerine konamadı", e);
    }
    sync_dir(exe.parent_path());
    return SwappedExe{exe, backup};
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
    fs::path exe = hooks.exe;
    if (exe.empty()) {
        auto r = running_exe();
        if (!r) return err(r.error());
        exe = std::move(r).value();
    }
    auto swapped = swap_in_update(downloaded, exe, hooks);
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
    remove_download(downloaded);
    end(0);
    return {};
}

}  // namespace tavro
