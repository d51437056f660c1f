#pragma once
// The release check on its own short-lived thread: one result on a one-shot channel, then
// a wake of the GUI. The App polls the receiver each frame and applies the outcome.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/update_release.h"
#include "common/channel.h"
#include "core/wake.h"
#include "platform/https.h"

namespace tavro {

// Where and how the update talks to the web host; tests point it at a loopback server.
struct UpdateEndpoint {
    std::string host;  // "name" or "name:port", always over https
    HttpsLimits check = kCheckLimits;
    HttpsLimits download = kDownloadLimits;
    std::filesystem::path temp_root;  // empty: the system's temporary directory
};

// The web host of `web_host()`, the real limits and the system's temporary directory.
UpdateEndpoint default_update_endpoint();

using CheckResult = std::optional<ReleaseInfo>;

struct CheckJob {
    Sender<CheckResult> tx;
    WakeSlot wake;
    UpdateEndpoint endpoint;
};

// Starts the detached check thread with a fresh slot holding `request_repaint`; the
// receiver gets exactly one result, or none when the thread failed inside.
Receiver<CheckResult> start_update_check(WakeSlot::Callback request_repaint,
                                         UpdateEndpoint endpoint = default_update_endpoint());

// The thread's entry: a failure inside is reported as a panic and nothing is sent.
void update_check_thread(CheckJob job);

// Fetches and reads the release document, sends the result, wakes the GUI, releases the
// job. A receiver that is gone is no error.
void check_for_update(CheckJob job);

// GET "/download/release.json" (at most 1,048,576 bytes) read into the check's result.
CheckResult fetch_release_info(const UpdateEndpoint& endpoint);

// For the per-frame logic: the one message of a background job once it has come, with
// the receiver dropped then; nothing while it runs (or ended without a message).
template <class T>
std::optional<T> take_update_result(std::optional<Receiver<T>>& rx) {
    if (!rx) return std::nullopt;
    auto msg = rx->try_recv();
    if (msg) rx.reset();
    return msg;
}

// The check's step of the per-frame logic, as one call: nothing until the result is
// there, then what to offer and which toast to push.
std::optional<CheckOutcome> take_update_check_result(std::optional<Receiver<CheckResult>>& rx,
                                                     std::string_view skip_version, bool manual);

}  // namespace tavro
