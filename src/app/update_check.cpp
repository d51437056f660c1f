// The check thread: nothing of the App is touched here, only the channel and the slot.
#include "app/update_check.h"

#include <system_error>
#include <thread>

#include "core/fatal.h"
#include "core/thread_guard.h"
#include "store/location.h"

namespace tavro {

UpdateEndpoint default_update_endpoint() {
    UpdateEndpoint e;
    e.host = web_host();
    return e;
}

CheckResult fetch_release_info(const UpdateEndpoint& endpoint) {
    // Any failure of the exchange, the size cap included, is a missing result and says
    // nothing anywhere; only a body that is read and refused leaves a line.
    auto body =
        https_get_body(release_link(endpoint.host, kReleasePath), endpoint.check, kMaxReleaseBytes);
    if (!body) return std::nullopt;
    return release_from_body(*body);
}

void check_for_update(CheckJob job) {
    job.tx.send(fetch_release_info(job.endpoint));
    wake_ui(job.wake);
}

void update_check_thread(CheckJob job) {
    run_guarded("update check", [&] { check_for_update(std::move(job)); });
}

Receiver<CheckResult> start_update_check(WakeSlot::Callback request_repaint,
                                         UpdateEndpoint endpoint) {
    auto [tx, rx] = make_channel<CheckResult>();
    WakeSlot slot;
    set_repaint_callback(slot, std::move(request_repaint));
    try {
        std::thread(update_check_thread, CheckJob{std::move(tx), slot, std::move(endpoint)})
            .detach();
    } catch (const std::system_error& e) {
        fatal_stop(std::string("update check thread: ") + e.what());
    }
    return std::move(rx);
}

std::optional<CheckOutcome> take_update_check_result(std::optional<Receiver<CheckResult>>& rx,
                                                     std::string_view skip_version, bool manual) {
    auto result = take_update_result(rx);
    if (!result) return std::nullopt;
    return decide_check_result(*result, kOwnVersion, skip_version, manual);
}

}  // namespace tavro
