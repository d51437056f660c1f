// The download thread. The file goes into a fresh 0700 directory of its own, never a fixed
// name in the shared temporary directory, and its digest is taken from the very bytes
// written, so nothing can swap the file between writing and checking.
#include "app/update_download.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/texts.h"
#include "common/crypto.h"
#include "common/overload.h"
#include "common/text.h"
#include "core/exit_work.h"
#include "core/fatal.h"
#include "core/thread_guard.h"
#include "platform/private_files.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

UpdateMsg failed(std::string text) {
    return UpdateMsg{UpdateMsg::Failed{std::move(text)}};
}

std::string create_error(int err) {
    return "dosya oluşturulamadı: " + os_error_text(err);
}

// The text of a transfer that failed before its body was all written.
std::string transfer_error(const HttpsError& e) {
    switch (e.stage) {
        case HttpsStage::Open:
            return "WinHttpOpen başarısız";
        case HttpsStage::Options:
            return "WinHttpSetTimeouts başarısız";
        case HttpsStage::Request:
            return "WinHttpOpenRequest başarısız";
        case HttpsStage::Send:
            return "WinHttpSendRequest başarısız";
        case HttpsStage::Receive:
            return "WinHttpReceiveResponse başarısız";
        case HttpsStage::Body:
            return "WinHttpReadData başarısız";
        case HttpsStage::Sink:
            return e.detail;
    }
    return e.detail;
}

// The private directory of one download. It goes when the download fails, and, through the
// exit work, when the program ends before the download was installed (a kept one included):
// a quit in the middle leaves no partial file behind. Its lock orders the file's creation
// against that removal, which may come from another thread.
class PrivateDir {
  public:
    explicit PrivateDir(fs::path p) : shared_(std::make_shared<Shared>()) {
        shared_->path = std::move(p);
        add_exit_work([s = shared_] { s->remove(); });
    }
    ~PrivateDir() {
        if (!kept_) shared_->remove();
    }
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    const fs::path& path() const { return shared_->path; }
    void keep() { kept_ = true; }

    // Creates `file` in the directory unless the directory is gone.
    int create(const fs::path& file) {
        std::lock_guard lk(shared_->mu);
        if (shared_->removed) {
            errno = ENOENT;
            return -1;
        }
        return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }

  private:
    struct Shared {
        std::mutex mu;
        fs::path path;
        bool removed = false;
        void remove() {
            std::lock_guard lk(mu);
            if (removed) return;
            removed = true;
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    std::shared_ptr<Shared> shared_;
    bool kept_ = false;
};

// Writes the body as it arrives and hashes what was written. The file is made with the
// first byte (or at the end, for an empty body), so a transfer that fails before any
// response leaves nothing to clean.
class FileSink {
  public:
    FileSink(PrivateDir& dir, fs::path path) : dir_(dir), path_(std::move(path)) {
        crypto_hash_sha256_init(&hash_);
    }
    ~FileSink() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    Status write(std::string_view piece) {
        if (auto s = open(); !s) return s;
        const char* p = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                return err(format_io_error(errno));
            }
            crypto_hash_sha256_update(&hash_, reinterpret_cast<const unsigned char*>(p),
                                      static_cast<unsigned long long>(n));
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return {};
    }

    Status finish() {
        if (auto s = open(); !s) return s;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return err(format_io_error(errno));
        return {};
    }

    std::string digest_hex() {
        unsigned char d[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&hash_, d);
        char hex[crypto_hash_sha256_BYTES * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, d, sizeof d);
        return hex;
    }

  private:
    Status open() {
        if (fd_ >= 0 || opened_) return {};
        fd_ = dir_.create(path_);
        if (fd_ < 0) return err(create_error(errno));
        opened_ = true;
        return {};
    }

    PrivateDir& dir_;
    fs::path path_;
    int fd_ = -1;
    bool opened_ = false;
    crypto_hash_sha256_state hash_;
};

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string format_io_error(int err) {
    return "dosyaya yazılamadı: " + os_error_text(err);
}

bool digest_matches(std::string_view expected, std::string_view digest_hex) {
    const std::string_view e = trim_unicode_space(expected);
    if (e.empty() || e.size() != digest_hex.size()) return false;
    for (std::size_t i = 0; i < e.size(); ++i)
        if (lower_ascii(e[i]) != lower_ascii(digest_hex[i])) return false;
    return true;
}

UpdateMsg fetch_release_file(const std::string& version, std::string_view sha256,
                             const std::string& file, const UpdateEndpoint& endpoint) {
    crypto_init();
    std::error_code ec;
    const fs::path root =
        endpoint.temp_root.empty() ? fs::temp_directory_path(ec) : endpoint.temp_root;
    if (ec) return failed(create_error(ec.value()));
    std::string tmpl = (root / "tavro-update-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return failed(create_error(errno));
    PrivateDir dir{fs::path(tmpl)};
    const fs::path target = dir.path() / ("Tavro-update-" + version);

    FileSink sink(dir, target);
    if (auto e = https_get(release_link(endpoint.host, file), endpoint.download,
                           [&](std::string_view piece) { return sink.write(piece); }))
        return failed(transfer_error(*e));
    if (auto s = sink.finish(); !s) return failed(s.error());
    if (!digest_matches(sha256, sink.digest_hex())) return failed(std::string(kDigestMismatch));
    dir.keep();
    return UpdateMsg{UpdateMsg::Downloaded{target}};
}

void download_update(DownloadJob job) {
    job.tx.send(fetch_release_file(job.version, job.sha256, job.file, job.endpoint));
    wake_ui(job.wake);
}

void download_thread_main(DownloadJob job) {
    run_guarded("update download", [&] { download_update(std::move(job)); });
}

Receiver<UpdateMsg> start_update_download(const ReleaseInfo& release,
                                          WakeSlot::Callback request_repaint,
                                          UpdateEndpoint endpoint) {
    auto [tx, rx] = make_channel<UpdateMsg>();
    WakeSlot slot;
    set_repaint_callback(slot, std::move(request_repaint));
    DownloadJob job{std::move(tx), release.version,    release.sha256, release.file,
                    slot,          std::move(endpoint)};
    try {
        std::thread(download_thread_main, std::move(job)).detach();
    } catch (const std::system_error& e) {
        fatal_stop(std::string("update download thread: ") + e.what());
    }
    return std::move(rx);
}

DownloadOutcome decide_download_result(UpdateMsg msg, const std::optional<ReleaseInfo>& release,
                                       std::string_view host) {
    return std::visit(
        Overload{[](UpdateMsg::Downloaded& d) {
                     return DownloadOutcome{DownloadOutcome::Install{d.path}};
                 },
                 [&](UpdateMsg::Failed& f) {
                     std::optional<std::string> link;
                     // Only a checked path becomes a browser link.
                     if (release && is_release_path(release->file))
                         link = release_link(host, release->file);
                     return DownloadOutcome{DownloadOutcome::Failed{
                         std::move(link), UpdateToast{tx::kAutoUpdateFailed, 2, std::move(f.text),
                                                      tx::kOpenInBrowser}}};
                 }},
        msg.v);
}

std::optional<DownloadOutcome> take_update_download_result(
    std::optional<Receiver<UpdateMsg>>& rx, const std::optional<ReleaseInfo>& release,
    std::string_view host) {
    auto msg = take_update_result(rx);
    if (!msg) return std::nullopt;
    return decide_download_result(std::move(*msg), release, host);
}

UpdateToast install_failure_toast(std::string text) {
    return UpdateToast{tx::kUpdateInstallFailed, 3, std::move(text), std::nullopt};
}

}  // namespace tavro
