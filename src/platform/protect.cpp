#include "platform/protect.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "common/crypto.h"
#include "platform/private_files.h"

namespace tavro {

namespace {

constexpr std::uint8_t kBlobVersion = 1;
constexpr std::string_view kAadLabel = "tavro protect v1";
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kNonceBytes == 24, "the nonce of protect.h's blob functions");

std::atomic<ProtectFault> g_fault{ProtectFault::None};

std::mutex g_home_mu;
std::optional<std::filesystem::path> g_home_override;  // tests only

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

struct KeyLoad {
    Key32 key{};
    bool ok = false;
    bool transient = false;
    bool damaged = false;  // a regular file of the wrong length: nothing can ever open with it
    std::string text;
};

KeyLoad fail(bool transient, std::string text) {
    KeyLoad k;
    k.transient = transient;
    k.text = std::move(text);
    return k;
}

// Opens a key file without following a link and without waiting: a FIFO put at the key's
// path opens at once and is then refused by the regular-file check.
int open_key_file(int dirfd, const std::string& name) {
    return ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Reads exactly 32 bytes from an open key file.
KeyLoad read_key(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(true, os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(true, "key file is not a regular file");
    KeyLoad k;
    std::size_t done = 0;
    while (done < kKeyBytes) {
        ssize_t n = ::read(fd, k.key.data() + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            wipe(k.key);
            return fail(true, os_error_text(e));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    std::uint8_t extra;
    ssize_t more = done == kKeyBytes ? ::read(fd, &extra, 1) : 0;
    if (more < 0) {
        int e = errno;
        wipe(k.key);
        return fail(true, os_error_text(e));
    }
    if (done != kKeyBytes || more != 0) {
        wipe(k.key);
        KeyLoad d = fail(false, "key file damaged");
        d.damaged = true;
        return d;
    }
    k.ok = true;
    return k;
}

// Writes a new key under a private temporary name and links it into place, so a reader
// never sees a half-written key and a key made by another process at the same time is
// never replaced.
KeyLoad create_key(int dirfd, const std::string& name, const Key32* adopt = nullptr) {
    KeyLoad k;
    if (adopt)
        k.key = *adopt;
    else if (!os_random(k.key))
        return fail(true, "no random source");
    const std::string tmp = "." + name + ".new-" + std::to_string(::getpid());
    ::unlinkat(dirfd, tmp.c_str(), 0);
    Fd fd(::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        int e = errno;
        wipe(k.key);
        return fail(true, os_error_text(e));
    }
    std::size_t done = 0;
    while (done < kKeyBytes) {
        ssize_t n = ::write(fd.get(), k.key.data() + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::unlinkat(dirfd, tmp.c_str(), 0);
            wipe(k.key);
            return fail(true, os_error_text(e));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        int e = errno;
        ::unlinkat(dirfd, tmp.c_str(), 0);
        wipe(k.key);
        return fail(true, os_error_text(e));
    }
    const int linked = ::linkat(dirfd, tmp.c_str(), dirfd, name.c_str(), 0);
    const int link_errno = errno;
    ::unlinkat(dirfd, tmp.c_str(), 0);
    if (linked != 0) {
        wipe(k.key);
        if (link_errno == EEXIST) {  // another process was first: use its key
            Fd rd(open_key_file(dirfd, name));
            if (!rd) return fail(true, os_error_text(errno));
            return read_key(rd.get());
        }
        return fail(true, os_error_text(link_errno));
    }
    ::fsync(dirfd);
    k.ok = true;
    return k;
}

// The home directory of this user from the password database, so that the key does not
// follow HOME or XDG_DATA_HOME (a launcher, a shell and "sudo -E" set them apart). HOME
// serves only when the account has no entry.
std::filesystem::path user_home() {
    {
        std::lock_guard lk(g_home_mu);
        if (g_home_override) return *g_home_override;
    }
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    return {};
}

std::filesystem::path key_path_under(const std::filesystem::path& data_home) {
    return data_home / "tavro" / "protect.key";
}

// Where keys were looked for before the key followed the account's home: under
// XDG_DATA_HOME, or under HOME when that was unset.
std::vector<std::filesystem::path> earlier_key_paths(const std::filesystem::path& current) {
    std::vector<std::filesystem::path> out;
    auto add = [&](std::filesystem::path p) {
        if (p != current && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(std::move(p));
    };
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') add(key_path_under(x));
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        add(key_path_under(std::filesystem::path(h) / ".local" / "share"));
    return out;
}

// A key of this user at an earlier place: a regular file of this account holding exactly
// one key. Anything else is left alone.
std::optional<Key32> earlier_key(const std::filesystem::path& current) {
    for (const auto& p : earlier_key_paths(current)) {
        Fd dirfd(::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dirfd) continue;
        Fd fd(open_key_file(dirfd.get(), p.filename().string()));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        KeyLoad k = read_key(fd.get());
        if (!k.ok) continue;
        std::optional<Key32> out = k.key;
        wipe(k.key);
        return out;
    }
    return std::nullopt;
}

// A key that others may read protects nothing from them: ours is made private again, one
// of another account (which may have its reasons) is only reported.
void keep_key_private(int fd, const std::filesystem::path& path) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
    std::string line = "[store] key file " + path.string();
    if (st.st_uid != ::geteuid())
        line += " can be read by other accounts and is not ours; left as it is\n";
    else if (::fchmod(fd, st.st_mode & 0700) == 0)
        line += " could be read by other accounts; made private\n";
    else
        line += " can be read by other accounts and could not be made private: " +
                os_error_text(errno) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Moves a damaged key to "<name>.damaged-<secs>[-n]" beside it, private, bytes kept.
bool set_aside_damaged_key(int dirfd, const std::string& name) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    const std::string base = name + ".damaged-" + std::to_string(secs < 0 ? 0 : secs);
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string target = n == 0 ? base : base + "-" + std::to_string(n);
        struct stat st;
        if (::fstatat(dirfd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (::renameat(dirfd, name.c_str(), dirfd, target.c_str()) != 0) return false;
        ::fchmodat(dirfd, target.c_str(), 0600, 0);
        return true;
    }
    return false;
}

KeyLoad load_master_key(bool create) {
    const std::filesystem::path path = protect_key_path();
    if (path.empty()) return fail(true, "no home directory");
    const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
    const std::string name = path.filename().string();
    std::optional<Key32> earlier;
    if (!std::getenv("TAVRO_PROTECT_KEY") || !*std::getenv("TAVRO_PROTECT_KEY")) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) earlier = earlier_key(path);
    }
    if ((create || earlier) && !make_private_dirs(dir)) {
        if (earlier) wipe(*earlier);
        return fail(true, os_error_text(errno));
    }
    Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirfd) {
        int e = errno;
        // No directory means no key: nothing protected here can ever open.
        return fail(create || e != ENOENT, os_error_text(e));
    }
    if (earlier) {
        // Bring the key along, so what it protects still opens.
        KeyLoad k = create_key(dirfd.get(), name, &*earlier);
        wipe(*earlier);
        return k;
    }
    Fd fd(open_key_file(dirfd.get(), name));
    if (fd) {
        keep_key_private(fd.get(), path);
        KeyLoad k = read_key(fd.get());
        // A damaged key opens nothing: once the data it protected has been set aside (the
        // only reason to make something new), keep its bytes beside it and start afresh.
        if (create && k.damaged && set_aside_damaged_key(dirfd.get(), name))
            return create_key(dirfd.get(), name);
        return k;
    }
    const int e = errno;
    if (e != ENOENT) return fail(true, os_error_text(e));
    if (!create) return fail(false, os_error_text(e));
    return create_key(dirfd.get(), name);
}

Bytes make_aad(std::span<const std::uint8_t> entropy) {
    Bytes aad(kAadLabel.size() + entropy.size());
    std::memcpy(aad.data(), kAadLabel.data(), kAadLabel.size());
    if (!entropy.empty())
        std::memcpy(aad.data() + kAadLabel.size(), entropy.data(), entropy.size());
    return aad;
}

ProtectResult error_result(std::string_view prefix, bool transient, const std::string& text) {
    ProtectResult r;
    r.error = ProtectError{transient, std::string(prefix) + ": " + text};
    return r;
}

}  // namespace

bool protected_blob_well_formed(std::span<const std::uint8_t> blob) {
    return blob.size() >= 1 + kNonceBytes + kTagBytes && blob[0] == kBlobVersion;
}

std::vector<std::uint8_t> seal_protected_blob(std::span<const std::uint8_t> data,
                                              std::span<const std::uint8_t> entropy,
                                              const Key32& key,
                                              std::span<const std::uint8_t, 24> nonce) {
    crypto_init();
    std::vector<std::uint8_t> blob(1 + kNonceBytes + data.size() + kTagBytes);
    blob[0] = kBlobVersion;
    std::memcpy(blob.data() + 1, nonce.data(), kNonceBytes);
    const Bytes aad = make_aad(entropy);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 1 + kNonceBytes, &clen, data.data(),
                                               data.size(), aad.data(), aad.size(), nullptr,
                                               blob.data() + 1, key.data());
    return blob;
}

std::optional<std::vector<std::uint8_t>> open_protected_blob(std::span<const std::uint8_t> blob,
                                                             std::span<const std::uint8_t> entropy,
                                                             const Key32& key) {
    if (!protected_blob_well_formed(blob)) return std::nullopt;
    crypto_init();
    const std::uint8_t* nonce = blob.data() + 1;
    const std::uint8_t* ct = nonce + kNonceBytes;
    const std::size_t ct_len = blob.size() - 1 - kNonceBytes;
    const Bytes aad = make_aad(entropy);
    std::vector<std::uint8_t> data(ct_len - kTagBytes);
    unsigned long long mlen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(data.data(), &mlen, nullptr, ct, ct_len,
                                                   aad.data(), aad.size(), nonce,
                                                   key.data()) != 0) {
        wipe(data);
        return std::nullopt;
    }
    return data;
}

std::filesystem::path protect_key_path() {
    if (const char* p = std::getenv("TAVRO_PROTECT_KEY"); p && *p) return p;
    const std::filesystem::path home = user_home();
    if (home.empty()) return {};
    return key_path_under(home / ".local" / "share");
}

void set_protect_user_home(std::optional<std::filesystem::path> home) {
    std::lock_guard lk(g_home_mu);
    g_home_override = std::move(home);
}

void set_protect_fault(ProtectFault fault) {
    g_fault.store(fault);
}

ProtectResult protect_data(std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t> entropy) {
    constexpr std::string_view prefix = "CryptProtectData";
    crypto_init();
    if (g_fault.load() == ProtectFault::ProtectFails)
        return error_result(prefix, true, os_error_text(EIO));
    KeyLoad k = load_master_key(true);
    if (!k.ok) return error_result(prefix, k.transient, k.text);
    std::array<std::uint8_t, kNonceBytes> nonce{};
    if (!os_random(nonce)) {
        wipe(k.key);
        return error_result(prefix, true, "no random source");
    }
    ProtectResult r;
    r.data = seal_protected_blob(data, entropy, k.key, nonce);
    wipe(k.key);
    return r;
}

ProtectResult unprotect_data(std::span<const std::uint8_t> blob,
                             std::span<const std::uint8_t> entropy) {
    constexpr std::string_view prefix = "CryptUnprotectData";
    crypto_init();
    const ProtectFault fault = g_fault.load();
    if (fault == ProtectFault::UnprotectFails)
        return error_result(prefix, false, "the data is invalid");
    if (fault == ProtectFault::UnprotectTransient)
        return error_result(prefix, true, os_error_text(EIO));
    // A blob that cannot be one of ours is refused without reading the key file.
    if (!protected_blob_well_formed(blob))
        return error_result(prefix, false, "the data is invalid");
    KeyLoad k = load_master_key(false);
    if (!k.ok) return error_result(prefix, k.transient, k.text);
    auto data = open_protected_blob(blob, entropy, k.key);
    wipe(k.key);
    if (!data) return error_result(prefix, false, "the data is invalid");
    ProtectResult r;
    r.data = std::move(*data);
    return r;
}

}  // namespace tavro
