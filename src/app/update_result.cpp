// Taking the single results of the release check and of the update download in the
// per-frame logic: the update engine decides, the App applies the outcome.
#include "app/app.h"
#include "store/location.h"
#include "ui/texts.h"

namespace tavro::app {

namespace {

void push_update_toast(App& app, const UpdateToast& t, double now) {
    const ui::Texts& texts = ui::texts_for(app.lang);
    std::string text(texts[t.text]);
    if (!t.detail.empty()) text += " " + t.detail;
    std::optional<std::string> action;
    if (t.action) action = std::string(texts[*t.action]);
    push_toast(app.toasts, std::move(text), static_cast<ToastKind>(t.kind), now, std::move(action));
}

}  // namespace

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
        const std::string why = app.services.updater->apply(install.path.string(), [&] {
            net_stop(app);
            save_app_settings(app);
            store_flush(*app.store);
        });
        push_update_toast(app, install_failure_toast(why), gui.input_time());
    }
    gui.request_repaint();
}

}  // namespace tavro::app
