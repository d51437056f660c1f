// Building the application object, in a fixed order: fonts, store, settings, the two
// background textures, the command-line overrides and clamps, the mode, the popup
// record, the repaint watchdog, the store's notice, then the network link (or the
// preview data), the order of the recents and the demonstration options.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "common/text.h"
#include "platform/icon_log.h"
#include "store/kv.h"
#include "store/location.h"
#include "store/rows.h"
#include "store/window_tracking.h"

namespace tavro::app {

App::~App() {
    net.reset();  // stops the network thread while everything it may still touch is alive
    arm_wake_timer(timer, std::nullopt);  // the watchdog outlives the App: nothing to wake
}

namespace {

// Every stored field from `from` to `to`, by the record's own field list: both directions
// of the settings copy use it, so neither can miss a field the other has.
template <class To, class From>
void copy_saved_fields(To& to, const From& from) {
#define TAVRO_COPY(f) to.f = from.f;
    TAVRO_SAVED_FIELDS(TAVRO_COPY)
#undef TAVRO_COPY
}

}  // namespace

Saved settings_of(const App& a) {
    Saved s;
    copy_saved_fields(s, a);
    return s;
}

void apply_settings(App& a, const Saved& s) {
    copy_saved_fields(a, s);
}

std::optional<GuiMemory> load_gui_memory(Store& store) {
    auto bytes = kv_read(store, kGuiMemoryKey);
    if (!bytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text)) return std::nullopt;
    auto mem = gui_memory_from_text(text);
    if (!mem) return std::nullopt;
    return std::move(*mem);
}

namespace {

// The stored settings: the record, nothing when there is none, and whether one was there
// that did not read (kept in the store until the user changes something).
struct StoredSettings {
    std::optional<Saved> saved;
    bool unreadable = false;
};

StoredSettings read_stored_settings(Store& store) {
    StoredSettings out;
    auto bytes = kv_read(store, kStateKey);
    if (!bytes) return out;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (is_valid_utf8(text))
        if (auto s = saved_from_text(text)) out.saved = std::move(*s);
    out.unreadable = !out.saved;
    return out;
}

void apply_overrides_and_clamps(App& a, const LaunchOptions& o) {
    if (o.theme_dark) a.dark = *o.theme_dark;
    if (o.nav_open) a.nav_open = *o.nav_open;
    if (o.lang) a.lang = *o.lang;
    if (o.fps) a.show_fps = true;
    // A NaN fails both comparisons and would stay; it takes the lower bound instead.
    a.scale = std::isnan(a.scale) ? 0.9f : std::clamp(a.scale, 0.9f, 1.3f);
    if (trim_unicode_space(a.relay_host).empty()) a.relay_host = std::string(kDefaultRelayHost);
    a.quality = std::min<std::uint64_t>(a.quality, 3);
    a.log_level = std::min<std::uint64_t>(a.log_level, 3);
    a.sound_choice = std::min<std::uint64_t>(a.sound_choice, 4);
    a.page = o.page.value_or(Page::Home);
}

void start_link(App& a, const LaunchOptions& opts) {
    const Clock& clock = *a.services.clock;
    store_flush(*a.store);
    std::vector<RecentRec> stored;
    {
        std::lock_guard lk(a.store->db->conn_mu);
        stored = store_load_recents(a.store->db->conn, a.store->db->key);
    }
    a.recents.clear();
    for (RecentRec& r : stored)
        if (r.id >= 100000000u && r.id <= 999999999u)
            a.recents.push_back(AppRecent{std::move(r.name), r.id, r.seen, false});

    WakeSlot net_wake;
    set_repaint_callback(net_wake, a.ctx.repaint);
    auto [cmd_tx, cmd_rx] = make_channel<NetCmd>();
    auto [ev_tx, ev_rx] = make_net_event_channel();
    NetConfig cfg;
    cfg.relay_url = relay_url();
    cfg.data_dir = data_dir();
    cfg.backoff_initial = std::chrono::seconds(1);
    cfg.backoff_max = std::chrono::seconds(30);
    cfg.ping_interval = std::chrono::seconds(20);
    cfg.capture_factory = a.services.capture_factory;
    cfg.injector_factory = a.services.injector_factory;
    cfg.cursor_factory = a.services.cursor_factory;
    cfg.commands = std::move(cmd_rx);
    cfg.command_sender = cmd_tx;
    cfg.events = std::move(ev_tx);
    cfg.wake = net_wake;
    std::optional<std::thread> join = a.services.start_net(std::move(cfg));

    NetLink link;
    link.events = std::move(ev_rx);
    link.viewer = new_viewer_state(clock.mono());
    link.handle.emplace(cmd_tx, std::move(join));
    a.net.emplace(std::move(link));

    renew_one_time_password(a);
    send_net_cmd(a, cmd::AllowOpen{a.allow_open});

    if (!opts.shot && static_cast<std::uint64_t>(unix_now(a)) >= a.update_remind_after) {
        a.update_check_manual = false;
        a.update_check_rx = a.services.updater->start_check(a.ctx.repaint);
    }
}

}  // namespace

std::unique_ptr<App> app_new(GuiPort& gui, std::shared_ptr<Store> store, LaunchOptions opts,
                             AppServices services) {
    auto app = std::make_unique<App>();
    App& a = *app;
    a.services = with_defaults(std::move(services));
    a.ctx = gui.context();

    // 1. Fonts: the GUI host embeds every family the screens use; this names them.
    gui.install_fonts();

    // 2. Store.
    const bool store_given = store != nullptr;
    a.store = store_given ? std::move(store) : store_open(data_dir());
    set_repaint_callback(a.store->wake, a.ctx.repaint);

    // 3. Settings.
    StoredSettings stored;
    if (store_given) stored = read_stored_settings(*a.store);
    apply_settings(a, stored.saved.value_or(Saved{}));

    // 4. Background textures.
    std::vector<std::uint8_t> fill(64 * 64 * 4);
    for (std::size_t i = 0; i < fill.size(); i += 4) {
        fill[i] = 255;
        fill[i + 1] = 122;
        fill[i + 2] = 89;
        fill[i + 3] = 255;
    }
    a.bg_dark = load_texture(a.ctx.textures, "grad_dark", 64, 64, fill.data());
    a.bg_light = load_texture(a.ctx.textures, "grad_light", 64, 64, fill.data());

    // 5. Overrides and clamps; 6. the mode.
    apply_overrides_and_clamps(a, opts);
    a.preview = preview_requested(opts);

    // 7. Notification popup.
    a.popup = popup_shared();

    // 8. Taskbar list: this system has none; the window icon is set through SDL.
    taskbar_icon_log("init_taskbar_list: no taskbar list on this system");

    // 9. Time base.
    a.time_base = {0.0, a.services.clock->mono()};

    // 10. Watchdog.
    {
        WakeSlot slot;
        set_repaint_callback(slot, a.ctx.repaint);
        (void)start_wake_timer_thread(a.timer, slot);  // without it only the deadline is lost
    }

    // 11. Store notice.
    a.store_notice = a.store->take_set_aside_notice();

    // 12. The rest of the record.
    a.bench = opts.bench;
    a.shot = opts.shot;
    a.window_persistence = window_tracking();
    if (stored.unreadable) a.unreadable_settings_baseline = settings_of(a);

    // 13, 14. Preview data or the network link.
    if (a.preview)
        fill_preview(a, opts);
    else
        start_link(a, opts);

    // 15, 16.
    order_recents(a);
    apply_demo_options(a, opts);
    return app;
}

}  // namespace tavro::app
