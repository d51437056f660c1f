// The program's own services. The release check, the update apply step, the popup and
// the sounds get their bodies elsewhere; until then they start nothing and say so.
#include "app/services.h"

#include <system_error>

namespace tavro::app {

namespace {

class NoUpdater final : public Updater {
  public:
    std::optional<Receiver<UpdateCheckResult>> start_check(std::function<void()>) override {
        return std::nullopt;
    }
    std::string apply(const std::string&) override { return "self-update is not available"; }
};

class NoNotifier final : public Notifier {
  public:
    bool start_popup(std::shared_ptr<PopupShared>) override { return false; }
    void show_popup(std::uintptr_t) override {}
    void play_sound(std::uint64_t, const std::string&) override {}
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
    if (!s.updater) s.updater = std::make_shared<NoUpdater>();
    if (!s.notifier) s.notifier = std::make_shared<NoNotifier>();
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
