// Starting the release check by hand and the confirmed download, and taking their single
// results in the per-frame logic: the update engine decides, the App applies the outcome.
#include "app/app.h"
#include "app/texts.h"
#include "core/exit_work.h"
#include "store/location.h"

namespace tavro::app {

namespace {

void push_update_toast(App& app, const UpdateToast& t, double now) {
    const Texts& texts = texts_for(app.lang);
    std::string text(texts[t.text]);
    if (!t.detail.empty()) text += " " + t.detail;
    std::optional<std::string> action;
    if (t.action) action = std::string(texts[*t.action]);
    push_toast(app.toasts, std::move(text), static_cast<ToastKind>(t.kind), now, std::move(action));
}

// The way out before the new version starts, as the window's close would go: the network
// thread stopped (at most 1 s), the settings written even without window tracking (the
// last periodic save may be a second old), the window record, the store flushed (bounded),
// then the run's exit work: an isolated home removed and TAVRO_HOME given back, so the new
// version starts on the user's own data as this one was started.
void update_exit_path(App& app, GuiPort& gui) {
    net_stop(app);
    save_app_settings(app);
    app_on_exit(app, gui);
    run_exit_work();
}

}  // namespace

bool start_manual_update_check(App& app) {
    if (app.preview || app.update_check_rx) return false;
    auto rx = app.services.updater->start_check(app.ctx.repaint);
    if (!rx) return false;
    app.update_check_manual = true;
    app.update_check_rx = std::move(rx);
    return true;
}

void start_update_install(App& app, ReleaseInfo release) {
    app.update_link.reset();
    if (app.preview)
        app.update_download_rx = act_out_update_download(app.ctx.repaint);
    else
        app.update_download_rx = app.services.updater->start_download(release, app.ctx.repaint);
    app.update_downloading = app.update_download_rx.has_value();
    app.update_download = std::move(release);
}

void take_update_check_result(App& app, GuiPort& gui) {
    auto outcome = tavro::take_update_check_result(app.update_check_rx, app.update_skip_version,
                                                   app.update_check_manual);
    if (!outcome) return;
    if (outcome->offer) app.update_offer = std::move(outcome->offer);
    if (outcome->toast) push_update_toast(app, *outcome->toast, gui.input_time());
    gui.request_repaint();
}

void take_update_download_result(App& app, GuiPort& gui) {
    auto outcome =
        tavro::take_update_download_result(app.update_download_rx, app.update_download, web_host());
    if (!outcome) return;
    app.update_downloading = false;
    if (auto* failed = std::get_if<DownloadOutcome::Failed>(&outcome->v)) {
        app.update_link = std::move(failed->link);
        push_update_toast(app, failed->toast, gui.input_time());
    } else {
        const auto& install = std::get<DownloadOutcome::Install>(outcome->v);
        // The install ends the process after the App's own exit path; it returns only
        // when it could not swap the program.
        const std::string why =
            app.services.updater->apply(install.path.string(), [&] { update_exit_path(app, gui); });
        push_update_toast(app, install_failure_toast(why), gui.input_time());
    }
    gui.request_repaint();
}

}  // namespace tavro::app
