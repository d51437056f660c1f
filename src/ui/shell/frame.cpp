// The UI frame's ordered steps, in normal and in remote-screen-only mode.
#include <cmath>

#include "app/texts.h"
#include "platform/gpu_adapter.h"
#include "ui/art/silhouette.h"
#include "ui/remote/remote.h"
#include "ui/shell/bars.h"
#include "ui/shell/central.h"
#include "ui/shell/confirm.h"
#include "ui/shell/consent.h"
#include "ui/shell/notices.h"
#include "ui/shell/preview_sim.h"
#include "ui/shell/rail.h"
#include "ui/shell/shell.h"
#include "ui/shell/toasts.h"
#include "ui/toolkit/area.h"
#include "ui/widgets/digits.h"

namespace tavro::ui {

namespace {

// Runs one UI frame from start to end. app_ui first takes the steps both modes share (zoom, close
// request, theme, timed ticks). It then draws either the remote screen with its sliding toolbar,
// or the rail, host banner and central page followed by the notices. Dialogs come after the page
// in both modes, and diagnostics come last. The steps share the App. Panels mostly gather clicks
// in local structs while they draw and change the App or send commands afterwards. An open dialog
// keeps input to itself because block_input is raised around everything else.
app::PopupColors popup_colors_of(const Theme& th) {
    auto c = [](Rgba x) { return app::RgbTriple{x.r, x.g, x.b}; };
    return {c(th.surface),    c(th.border),     c(th.text),
            c(th.text_muted), c(th.text_muted), c(th.accent)};
}

}  // namespace

// Returns true only when the close was cancelled and a question put in app.confirm instead. The
// close goes through in preview, after quit_confirmed is set, or when neither a host nor a view
// session is open, since then there is no session to lose.
bool intercept_close(app::App& app, ShellPort& port) {
    if (app.preview || app.quit_confirmed || port.close_requests() == 0) return false;
    if (!app.net || !(app.net->host_slot || app.net->view_slot)) return false;
    port.cancel_close();
    const Texts& tx = texts_for(app.lang);
    app::ConfirmDialog d;
    d.title = std::string(tx[tx::kCloseTavroQuestion]);
    d.lines = {std::string(tx[tx::kSessionOpenCloseIt])};
    d.action = app::confirm::QuitApp{};
    d.danger = true;
    d.mood = app::MascotMood::Alert;
    app.confirm = std::move(d);
    return true;
}

namespace {

// The rail draws from a copy of the state in `in` and reports through `out`, so nothing it shows
// changes halfway through drawing. A collapse click flips nav_open after the panel is done, so the
// new target width counts from the next frame.
void nav_rail_panel(app::App& app, ShellPort& port, const Theme& theme, double now) {
    Toolkit& tk = port.toolkit();
    const float target = app.nav_open ? kRailOpenWidth : kRailClosedWidth;
    const float width = theme.reduce_motion
                            ? target
                            : tk.anim.animate_value(hash_id(0, "tavro_nav_width"), target, 0.18f);
    RailInput in;
    in.now = now;
    in.width = width;
    in.sessions_badge = sessions_in_use(app);
    in.chat_badge = app.unread;
    in.dark = app.dark;
    in.nav_open = app.nav_open;
    in.page = app.page;
    RailClicks out;
    FrameStyle f;
    f.fill = theme.surface;
    f.inner = {10, 10, 16, 14};
    left_panel(tk, "tavro_nav_rail", width, f,
               [&](Ui& ui) { nav_rail(ui, theme, texts_for(app.lang), in, out); });
    // 255 stands for no page clicked. A click on the page already open is ignored too, so
    // page_changed_at isn't restarted.
    if (out.page != 255 && out.page != static_cast<std::uint8_t>(app.page)) {
        app.page = static_cast<Page>(out.page);
        app.page_changed_at = now;
    }
    if (out.theme) app.dark = !app.dark;
    if (out.collapse) app.nav_open = !app.nav_open;
    if (out.mascot) app::mascot_tap(app, now);
}

void host_banner_panel(app::App& app, ShellPort& port, const Theme& theme) {
    if (!app.net || !app.net->host_slot) return;
    const Texts& tx = texts_for(app.lang);
    const app::ChatSession& host = *app.net->host_slot;
    const std::string name = host.peer_name;
    const std::uint32_t sid = host.sid;
    const std::string_view phrase =
        tx[host.control ? tx::kIsControllingYourScreen : tx::kIsViewingYourScreen];
    FrameStyle f;
    f.fill = blend_color(theme.surface, theme.danger, 0.28f);
    f.stroke = {1.0f, at_alpha(theme.danger, 160)};
    f.inner = {18, 18, 8, 8};
    bool pulled = false;
    top_panel(port.toolkit(), "tavro_host_banner", f,
              [&](Ui& ui) { pulled = host_banner(ui, theme, tx, name, phrase); });
    if (pulled) app::send_net_cmd(app, cmd::Disconnect{sid});
}

void dialogs(app::App& app, ShellPort& port, const Theme& theme, double now) {
    consent_dialog(app, port, theme, now);
    confirm_dialog(app, port, theme, now);
}

void diagnostics(app::App& app, ShellPort& port, double now) {
    // The overlay works on a copy of the two timing fields, which are then written back. This
    // stands before the early returns for shot mode, so the frame times are kept up in ordinary
    // runs as well.
    FpsState fps{app.last_frame_at, app.frame_ms};
    fps_overlay(port.toolkit(), fps, std::chrono::steady_clock::now(), app.show_fps,
                app.outgoing.has_value(), texts_for(app.lang));
    app.last_frame_at = fps.last_frame_at;
    app.frame_ms = fps.frame_ms;
    if (!app.shot) return;
    ShotHost* host = port.shot_host();
    if (!host) return;
    // Only frames and taken are carried back to the App; shot and bench are inputs to the tick.
    ShotState s{app.shot, app.bench, app.shot_frames, app.shot_done};
    ShotFacts facts;
    facts.has_link = app.net.has_value();
    if (app.net) {
        facts.relay_state = static_cast<std::uint8_t>(app.net->relay.state);
        facts.relay_text = app.net->relay.text;
    }
    facts.outgoing = app.outgoing.has_value();
    facts.page = app.page;
    facts.renderer = port.renderer_name();
    facts.adapter = chosen_adapter();
    shot_mode_tick(s, *host, now, facts);
    app.shot_frames = s.frames;
    app.shot_done = s.taken;
}

// Steps 1 to 11 of both modes.
Theme common_steps(app::App& app, ShellPort& port, ShellState& state, double now) {
    apply_zoom(app, port);
    if (app.remote_only.state != 2 && (!app.net || !app.net->view_slot))
        app::release_remote_input(app, port);
    port.set_keyboard_zoom(!app.net || !app.net->viewer.had_focus);
    (void)intercept_close(app, port);
    const Theme theme =
        make_theme(app.dark, app.reduce, app.bg_dark.toolkit_id(), app.bg_light.toolkit_id());
    ensure_caption_colors(app, theme);
    // applied_dark is 2 while no theme has been applied, else 0 or 1 for the last one applied.
    // Styles, window theme and popup colours are pushed only on a change. If the rail flips dark
    // from false to true, the next frame finds 0 against 1 and applies them.
    if (app.applied_dark == 2 || app.applied_dark != (app.dark ? 1 : 0)) {
        state.styles.apply(port.toolkit(), theme);
        port.set_window_theme(app.dark);
        app.popup_colors = popup_colors_of(theme);
        app.applied_dark = app.dark ? 1 : 0;
    }
    // True for as long as a connect is pending, which keeps frames coming until it ends.
    if (tick_outgoing(app, now)) port.toolkit().request_repaint();
    if (auto after = tick_preview_transfers(app, now)) port.toolkit().request_repaint_after(*after);
    tick_taskbar_icon(app, port, state.spin, now);
    return theme;
}

// Looks for a press, not a release, of Ctrl+Alt+Pause. Either the logical or the physical key may
// be Pause, so the chord still works when the logical key is reported as something else.
bool exit_keys_pressed(const FrameInput& in) {
    for (const InputEvent& e : in.events)
        if (const auto* k = std::get_if<KeyEvent>(&e))
            if (k->pressed && (k->key == Key::Pause || k->physical == Key::Pause) && k->mods.ctrl &&
                k->mods.alt)
                return true;
    return false;
}

void remote_only_mode(app::App& app, ShellPort& port, const Theme& theme, double now) {
    Toolkit& tk = port.toolkit();
    if (!app.net || !app.net->view_slot) {
        app::release_remote_input(app, port);
        return;
    }
    if (exit_keys_pressed(tk.input())) {
        app::release_remote_input(app, port);
        return;
    }
    const app::ChatSession& view = *app.net->view_slot;
    // The name and ids are copied before drawing because remote_screen_view receives the App
    // itself and may change it, while the toolbar further down still needs them.
    const std::string peer = view.peer_name;
    const std::uint32_t sid = view.sid;
    const std::uint32_t peer_id = view.peer_id;
    const bool in_control = view.control != 0;
    const bool blocked = app.confirm.has_value() || app.incoming.has_value();
    FrameStyle black;
    black.fill = kBlack;
    central_panel(tk, "tavro_remote_only", black, [&](Ui& ui) {
        remote_screen_view(app, port, ui, theme, in_control, blocked, now, sid);
    });
    if (app.remote_only.state == 2) return;  // the view may have left the mode

    // Toolbar reveal.
    bool at_edge = false, inside = false;
    // toolbar_rect holds min x, min y, max x, max y as measured when the toolbar was last drawn,
    // so it is consulted only in state 1, toolbar shown. Two points of slack surround it, and the
    // top two points of the window count as the edge.
    if (const auto p = tk.input().pointer) {
        at_edge = p->y <= 2;
        const float* r = app.remote_only.toolbar_rect;
        inside = app.remote_only.state == 1 && p->x >= r[0] - 2 && p->x <= r[2] + 2 &&
                 p->y >= r[1] - 2 && p->y <= r[3] + 2;
    }
    // A pinned bar never times out. The time is still renewed under the pointer, so unpinning by a
    // click leaves a full second before the bar goes.
    if (app.bar_pin) {
        if (at_edge || inside) app.toolbar_seen_at = now;
    } else {
        // Hovering extends the second only while it is still running; touching the edge restarts
        // it at any time. With the bar last seen at 10.0, a pointer entering it at 10.6 keeps it
        // until 11.6, and otherwise it goes at 11.0.
        if (inside && now - app.toolbar_seen_at < 1.0) app.toolbar_seen_at = now;
        if (at_edge) app.toolbar_seen_at = now;
        if (now - app.toolbar_seen_at >= 1.0) {
            app.remote_only.state = 0;
            return;
        }
        // Wakes the UI just past the deadline, so the bar also hides when no input brings a frame.
        // Seen 0.4 s ago, it asks for one in 0.62 s.
        tk.request_repaint_after(std::max(app.toolbar_seen_at + 1.0 - now, 0.0) + 0.02);
    }

    AreaOptions o;
    o.id = "tavro_remote_toolbar";
    o.anchor = Anchor::TopCenter;
    o.order = Order::Foreground;
    o.frame.fill = theme.surface;
    o.frame.stroke = {1.0f, theme.border};
    o.frame.inner = {10, 10, 3, 3};
    o.frame.rounding = {0, 0, 10, 10};
    const Texts& tx = texts_for(app.lang);
    const std::string label = peer_label(peer, peer_id);
    ToolbarClicks clicks;
    const Rect r =
        area(tk, o, [&](Ui& ui) { remote_toolbar(ui, theme, tx, label, app.bar_pin, clicks); });
    // State 1 marks the rectangle as valid for the pointer test of the next frame.
    if (app.remote_only.state != 2) {
        app.remote_only.state = 1;
        app.remote_only.toolbar_rect[0] = r.min.x;
        app.remote_only.toolbar_rect[1] = r.min.y;
        app.remote_only.toolbar_rect[2] = r.max.x;
        app.remote_only.toolbar_rect[3] = r.max.y;
    }
    if (clicks.pin) app.bar_pin = !app.bar_pin;
    if (clicks.pull_back) app::send_net_cmd(app, cmd::Disconnect{sid});
    if (clicks.chat) {
        app::release_remote_input(app, port);
        app.chat_sid = sid;
        if (app.page != Page::Chat) {
            app.page = Page::Chat;
            app.page_changed_at = now;
        }
    }
    if (clicks.back) app::release_remote_input(app, port);
}

bool dialog_open(const app::App& app) {
    return app.confirm.has_value() || app.incoming.has_value();
}

}  // namespace

void app_ui(app::App& app, ShellPort& port, ShellState& state) {
    Toolkit& tk = port.toolkit();
    const double now = tk.time();
    const Theme theme = common_steps(app, port, state, now);
    // While a dialog is open it alone takes input: what is drawn before it (below its
    // dimming) and after it (the notices above it) is deaf to pointer and keys.
    const bool modal = dialog_open(app);

    // Any state but 2 is remote-screen-only mode. The rail, host banner and notices aren't drawn
    // in it, so an update offer stays in the App meanwhile.
    if (app.remote_only.state != 2) {
        tk.block_input(modal);
        remote_only_mode(app, port, theme, now);
        tk.block_input(false);
        dialogs(app, port, theme, now);
        diagnostics(app, port, now);
        return;
    }

    tk.block_input(modal);
    nav_rail_panel(app, port, theme, now);
    host_banner_panel(app, port, theme);
    FrameStyle central;
    central.fill = theme.bg;
    central.inner = {24, 24, 14, 10};
    ui::central_panel(tk, "tavro_central", central,
                      [&](Ui& ui) { ui::central_panel(app, port, ui, theme, now); });
    tk.block_input(false);
    dialogs(app, port, theme, now);
    // `modal` is from the start of the frame and dialog_open is asked again. The first keeps the
    // click that just closed a dialog from also reaching a notice beneath it; the second covers a
    // dialog opened by the page in this frame.
    tk.block_input(modal || dialog_open(app));

    // Choosing to install fills app.confirm after the dialogs were drawn, so its question appears
    // in the next frame.
    if (app.update_offer)
        if (auto choice = update_banner(app, port, theme)) apply_update_choice(app, port, *choice);
    if (store_banner_wanted(app)) store_banner(tk, theme, texts_for(app.lang));
    if (app.update_downloading)
        download_card(tk, theme, texts_for(app.lang),
                      app.update_download ? std::string_view(app.update_download->version)
                                          : std::string_view(),
                      now);
    if (app.mascot.burst) ink_burst_frame(tk, app.mascot, theme);
    toasts_view(app, port, theme, now);
    tk.block_input(false);
    diagnostics(app, port, now);
}

}  // namespace tavro::ui
