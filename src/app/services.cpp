// The program's own services: the update engine, the notification sounds, the desktop
// factories and the network thread. The notification card needs the window's fonts and
// comes from the GUI host (ui/host/desktop_notifier.h); without it no card shows.
#include "app/services.h"

#include <system_error>

#include "app/notify_sound.h"
#include "app/update_apply.h"
#include "app/update_check.h"
#include "app/update_download.h"

namespace tavro::app {

namespace {

// The release check, download and install of the update engine, over HTTPS on the web host.
class WebUpdater final : public Updater {
  public:
    std::optional<Receiver<UpdateCheckResult>> start_check(std::function<void()> repaint) override {
        return start_update_check(std::move(repaint));
    }
    std::optional<Receiver<UpdateMsg>> start_download(const ReleaseInfo& release,
                                                      std::function<void()> repaint) override {
        return start_update_download(release, std::move(repaint));
    }
    std::string apply(const std::string& path, const std::function<void()>& exit_path) override {
        ApplyHooks hooks;
        hooks.exit_path = exit_path;
        Status st = apply_update(path, hooks);
        return st ? std::string() : st.error();
    }
};

class SoundsOnly final : public Notifier {
  public:
    bool start_popup(std::shared_ptr<PopupShared>) override { return false; }
    void show_popup(std::uintptr_t) override {}
    void play_sound(std::uint64_t choice, const std::string& file) override {
        play_notification_sound(choice, file);
    }
};

std::optional<std::thread> start_real_net(NetConfig cfg) {
    try {
        return start_net_thread(std::move(cfg));
    } catch (const std::system_error&) {
        return std::nullopt;  // the start record went with the refused thread
    }
}

}  // namespace

AppServices default_services() {
    return with_defaults({});
}

AppServices with_defaults(AppServices s) {
    if (!s.updater) s.updater = std::make_shared<WebUpdater>();
    if (!s.notifier) s.notifier = std::make_shared<SoundsOnly>();
    if (!s.capture_factory) s.capture_factory = desktop_capture_factory();
    if (!s.injector_factory) s.injector_factory = desktop_injector_factory();
    if (!s.cursor_factory) s.cursor_factory = desktop_cursor_factory();
    if (!s.start_net) s.start_net = start_real_net;
    if (!s.clock) s.clock = &system_clock_source();
    return s;
}

std::shared_ptr<PopupShared> popup_shared() {
    static const std::shared_ptr<PopupShared> shared = std::make_shared<PopupShared>();
    return shared;
}

}  // namespace tavro::app
