// The per-frame logic: the application clock, background results, the popup click, the
// network events, the saves (settings at most once a second, and only what changed), the
// store notice, the consent timeout, and when the next frame is needed.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/texts.h"
#include "store/kv.h"
#include "store/window_tracking.h"

namespace tavro::app {

namespace {

bool same_recents(const std::vector<AppRecent>& a, const std::vector<AppRecent>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const AppRecent& x, const AppRecent& y) {
                          return x.id == y.id && x.seen == y.seen && x.name == y.name;
                      });
}

double advance_clock(App& app, GuiPort& gui) {
    const double input = gui.input_time();
    const MonoInstant mono = app.services.clock->mono();
    if (input > app.time_base.first) app.time_base = {input, mono};
    const double since = mono > app.time_base.second
                             ? std::chrono::duration<double>(mono - app.time_base.second).count()
                             : 0.0;
    return app.time_base.first + since;
}

void take_popup_click(App& app, GuiPort& gui) {
    std::optional<std::uint32_t> clicked = app.services.notifier->take_click();
    {
        std::lock_guard lk(app.popup->click_mu);
        if (!clicked) clicked = app.popup->clicked;
        app.popup->clicked.reset();
    }
    if (!clicked) return;
    if (app.remote_only.state != 2) release_remote_input(app, gui);
    gui.set_minimized(false);
    gui.focus();
    gui.cancel_attention();  // the card was the answer to the flashing
    if (*clicked != 0) app.chat_sid = *clicked;
    if (app.page != Page::Chat) {
        app.page = Page::Chat;
        app.page_changed_at = gui.input_time();
    }
    gui.request_repaint();
}

// The start of the pending request's countdown: when the dialog first drew it, else when
// this logic first saw it.
double consent_start(const App& app) {
    return app.incoming->first_shown >= 0 ? app.incoming->first_shown : *app.consent_started;
}

// When the logic rejects the pending request. A request on screen is the dialog's to end:
// it runs after this logic in the same frame, so a click in the deadline's frame still
// counts; the logic ends it only should no frame draw the dialog a second later. A request
// never shown ends at its deadline.
double consent_deadline(const App& app) {
    const double grace = app.incoming->first_shown >= 0 ? kConsentBackstop : 0.0;
    return consent_start(app) + app.incoming->timeout + grace;
}

// What the user loses with a kv row that did not read (its bytes are kept in the store).
std::size_t damaged_row_text(std::string_view key) {
    if (key == kStateKey) return tx::kSettingsDamaged;
    if (key == kIdentityKey) return tx::kIdDamaged;
    return tx::kWindowLayoutDamaged;
}

}  // namespace

void save_app_settings(App& app) {
    if (app.preview) return;
    SettingsSnapshot snap;
    snap.settings = settings_of(app);
    if (app.unreadable_settings_baseline) {
        if (snap.settings == *app.unreadable_settings_baseline)
            snap.write_settings = false;  // the stored record stays until something changes
        else
            app.unreadable_settings_baseline.reset();
    }
    snap.send_recents = !app.saved_recents || !same_recents(*app.saved_recents, app.recents);
    if (!snap.write_settings && !snap.send_recents) return;
    snap.recents = app.recents;
    save_settings(snap, KvStorage{app.store});
    if (snap.send_recents) app.saved_recents = app.recents;
}

void capture_window_geometry(App& app, GuiPort& gui) {
    const WindowFacts w = gui.window();
    app.window.maximized = w.maximized == true;
    app.window.fullscreen = w.fullscreen == true;
    if (w.maximized == true || w.fullscreen == true || w.minimized == true) return;
    if (!w.inner || !w.outer || !w.native_pixels_per_point) return;
    WinGeo g;
    g.outer_position_pixels =
        Point2{w.outer->x * w.pixels_per_point, w.outer->y * w.pixels_per_point};
    g.scale_factor = *w.native_pixels_per_point;
    g.inner_size_points = Point2{w.inner->w, w.inner->h};
    app.window.normal_geometry = g;
}

void app_on_exit(App& app, GuiPort& gui) {
    app_periodic_save(app, gui);
    store_flush(*app.store, kExitFlushTimeout);
}

void app_periodic_save(App& app, GuiPort& gui) {
    // Queued only: the writer may be far behind (a chat flood), and the GUI does not wait.
    if (!app.window_persistence || app.preview) return;
    capture_window_geometry(app, gui);
    save_app_settings(app);
    save_window_state(app.window, GuiMemory{gui.gui_memory()}, KvStorage{app.store});
}

void app_logic(App& app, GuiPort& gui) {
    // 1. Clock.
    const double now = advance_clock(app, gui);
    app.now = now;

    // 2, 3. Background results.
    take_update_check_result(app, gui);
    take_update_download_result(app, gui);

    // 4. Popup click.
    take_popup_click(app, gui);

    // 5. The chat on screen is read.
    const WindowFacts w = gui.window();
    app.hwnd = w.native_window;
    if (app.page == Page::Chat && w.focused != false && app.remote_only.state == 2 &&
        w.minimized != true)
        app.unread = 0;

    // 6. The history a new viewer session asked for, then the network events; then nothing
    // stays held on a host whose view is off the screen.
    take_chat_history(app);
    pump_net_events(app, gui, now);
    release_hidden_view_input(app, gui);

    // 7. Saves.
    if (!app.preview) {
        if (!(now - app.last_save < 1.0)) {
            app.last_save = now;
            capture_window_geometry(app, gui);
            save_app_settings(app);
        }
        if (app.window_persistence && !(now - app.last_window_save < 30.0)) {
            app.last_window_save = now;
            save_window_state(app.window, GuiMemory{gui.gui_memory()}, KvStorage{app.store});
        }
    }

    // 8. Store notices: the record set aside (once per process), rows found damaged.
    if (app.store_notice) {
        app.store_notice = false;
        push_toast_text(app.toasts, texts_for(app.lang)[tx::kStoreStartedNew], ToastKind::Warning,
                        now);
    }
    for (const std::string& key : app.store->take_damaged_kv_notices())
        push_toast_text(app.toasts, texts_for(app.lang)[damaged_row_text(key)], ToastKind::Warning,
                        now);

    // 9. Consent timeout.
    if (app.incoming) {
        if (!app.consent_started) app.consent_started = now;
        if (now >= consent_deadline(app)) {
            answer_consent(app, false, now);
            app.consent_started.reset();
        }
    } else {
        app.consent_started.reset();
    }

    // 10. Next repaint.
    double h = app.preview ? std::numeric_limits<double>::infinity() : app.last_save + 1.0 - now;
    if (app.net) {
        if (app.net->relay.state == RelayState::Online)
            h = std::min(h, std::max(app.net->last_presence_poll + 30.0 - now, 0.0));
        if (app.net->host_slot || app.net->view_slot) h = std::min(h, 0.016);
    }
    if (app.incoming) {
        const double left = consent_deadline(app) - now;
        if (!std::isnan(left)) h = std::min(h, left);
    }
    if (std::isfinite(h)) {
        const double delay = std::max(h, 0.0) + 0.005;
        gui.request_repaint_after(delay);
        arm_wake_timer(app.timer, std::chrono::nanoseconds(static_cast<std::int64_t>(delay * 1e9)));
    } else {
        arm_wake_timer(app.timer, std::nullopt);
    }
}

}  // namespace tavro::app
