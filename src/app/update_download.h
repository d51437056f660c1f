#pragma once
// The release download on its own short-lived thread: streamed into a private directory,
// hashed as it is written, checked against the document's SHA-256, one message back. The
// failure texts are Turkish in both languages; the App adds a translated prefix.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/update_check.h"
#include "app/update_release.h"
#include "common/channel.h"
#include "core/wake.h"

namespace tavro {

struct UpdateMsg {
    struct Downloaded {
        std::filesystem::path path;  // verified file "Tavro-update-{version}"
    };
    struct Failed {
        std::string text;
    };
    std::variant<Downloaded, Failed> v;
};

struct DownloadJob {
    Sender<UpdateMsg> tx;
    std::string version;
    std::string sha256;  // expected digest, hexadecimal
    std::string file;    // request path on the web host
    WakeSlot wake;
    UpdateEndpoint endpoint;
};

// Starts the detached download thread for `release` with a fresh slot holding
// `request_repaint`; the receiver gets exactly one message.
Receiver<UpdateMsg> start_update_download(const ReleaseInfo& release,
                                          WakeSlot::Callback request_repaint,
                                          UpdateEndpoint endpoint = default_update_endpoint());

// The thread's entry: runs download_update; a failure inside is reported as a panic.
void download_thread_main(DownloadJob job);

// Downloads and verifies, sends one message, wakes the GUI, releases the job.
void download_update(DownloadJob job);

// The download itself. Every failure removes what it wrote, and so does the program's exit
// work (core/exit_work.h) for a download still running or not yet installed.
UpdateMsg fetch_release_file(const std::string& version, std::string_view sha256,
                             const std::string& file, const UpdateEndpoint& endpoint);

// "dosyaya yazılamadı: {}" with the system's text for `err`.
std::string format_io_error(int err);

// `expected` trimmed of white space matches the 64 hex digits of `digest_hex` ignoring
// case; an empty expectation never matches.
bool digest_matches(std::string_view expected, std::string_view digest_hex);

inline constexpr std::string_view kDigestMismatch = "SHA-256 uyuşmuyor, indirme bozuk";

// What taking the download's message does.
struct DownloadOutcome {
    struct Install {
        std::filesystem::path path;  // hand to apply_update
    };
    struct Failed {
        std::optional<std::string> link;  // replaces `update_link`
        UpdateToast toast;                // entry 224 + text, kind 2, "Open in browser"
    };
    std::variant<Install, Failed> v;
};

// `release` is the App's `update_download`; the link is "https://" + host + its `file`.
DownloadOutcome decide_download_result(UpdateMsg msg, const std::optional<ReleaseInfo>& release,
                                       std::string_view host);

// The download's step of the per-frame logic, as one call.
std::optional<DownloadOutcome> take_update_download_result(
    std::optional<Receiver<UpdateMsg>>& rx, const std::optional<ReleaseInfo>& release,
    std::string_view host);

// The toast for an install that failed with `text`: entry 226 + text, kind 3, no action.
UpdateToast install_failure_toast(std::string text);

}  // namespace tavro
