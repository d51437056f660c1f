// The "Your arm" card: what another person needs to reach this computer (its ID, click to
// copy, and the one-time password, hidden until asked, renewable), the relay's state when
// it is not plainly online, and the permanent-access switch.
#include <string>

#include "ui/pages/home_parts.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace {

// The copy glyph: a rounded square with another one behind it, anchored at `g`.
void copy_glyph(const Painter& p, Vec2 g, Rgba color) {
    const Stroke s{1.53f, color};
    p.rect({g + Vec2{-2.625f, -2.625f}, g + Vec2{6, 6}}, Rounding::same(2), kTransparent, s,
           StrokeKind::Middle);
    // An open line of five points, not a full square: it starts on the front square's top edge at
    // (2.625, -2.625), runs round the upper left and ends on its left edge at (-2.625, 2.625). The
    // part that would lie behind the front square is never drawn, so nothing has to cover it.
    const Vec2 behind[] = {g + Vec2{2.625f, -2.625f}, g + Vec2{2.625f, -4.875f},
                           g + Vec2{-4.875f, -4.875f}, g + Vec2{-4.875f, 2.625f},
                           g + Vec2{-2.625f, 2.625f}};
    p.polyline(behind, s);
}

void id_box(Ui& ui, app::App& app, const Theme& th, const Texts& tx, double now) {
    // Without an ID the box keeps its height but shows the placeholder in the muted colour and
    // senses hovering only. The early return further down skips the glyph, the tooltip and the
    // copying, so the placeholder cannot end up on the clipboard.
    const bool known = app.own_id.has_value();
    const std::string shown = known ? app::format_peer_id(*app.own_id) : std::string(kNoId);
    const Response r =
        ui.allocate_exact({ui.available_width(), 46}, known ? Sense::clicks() : Sense::hover());
    const Painter p = ui.painter();
    if (known && r.hovered) p.rect_fill(r.rect, Rounding::same(10), at_alpha(th.text, 10));
    const Galley g =
        layout_rows(ui.tk().fonts, shown, monospace(34), known ? th.text : th.text_muted);
    const float cy = r.rect.center().y;
    p.text({r.rect.min.x + 8, cy - g.size().y * 0.5f}, g);
    if (!known) return;
    // The glyph is placed from the measured text, so it follows IDs of different widths: a text
    // 200 wide puts its centre 8 + 200 + 22 = 230 from the box's left edge.
    copy_glyph(p, {r.rect.min.x + 8 + g.width() + 22, cy}, th.text_muted);
    if (r.has_focus && ui.tk().focus.ring_visible() && ui.tk().input().window_has_focus())
        focus_ring(p, r.rect, 10, th);
    if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    hover_text(ui, r, tx[tx::kCopyTheId]);
    if (r.clicked) {
        // Copies the formatted ID exactly as displayed, not the raw value in app.own_id.
        write_clipboard_text(shown);
        app::push_toast_text(app.toasts, tx[tx::kCopied], app::ToastKind::Success, now);
    }
}

void relay_lines(Ui& ui, const app::App& app, const Theme& th, const Texts& tx) {
    // Without a network link there is no relay state to read, so preview mode draws no line here.
    if (!app.net) return;
    switch (app.net->relay.state) {
        case RelayState::Connecting:
            note_label(ui, th.text_muted, tx[tx::kConnectingToServer]);
            break;
        case RelayState::Online:
            break;
        case RelayState::Offline:
            ui.label(tx[tx::kServerUnreachableRetrying], proportional(12.5f), th.warn);
            // The first line is translated; this one shows the text held in the relay state as it
            // is.
            ui.label(app.net->relay.text, proportional(11.5f), th.text_muted);
            break;
    }
}

void one_time_password_row(Ui& ui, app::App& app, const Theme& th, const Texts& tx) {
    // The box has a fixed size, so the buttons beside it do not move when the text changes between
    // mask and password. The text starts 8 in, which leaves 150 - 8 = 142 for it.
    const Rect box = ui.allocate_exact({150, 34}, Sense::hover()).rect;
    const std::string_view shown = app.otp_shown ? std::string_view(app.otp) : kPasswordMask;
    const Galley g = layout_one_line(ui.tk().fonts, shown, monospace(22), th.text, 142);
    ui.painter().text({box.min.x + 8, box.center().y - g.size().y * 0.5f}, g);
    // Icon and tip name what a click will do, not the present state: the crossed-out eye is shown
    // while the password is visible.
    const Response eye = icon_button(ui, th, app.otp_shown ? Icon::EyeOff : Icon::Eye,
                                     tx[app.otp_shown ? tx::kHidePassword : tx::kShowPassword]);
    // The text was already laid out above, so the flip becomes visible in the next frame.
    if (eye.clicked) app.otp_shown = !app.otp_shown;
    const Response refresh =
        app_button(ui, th, tx[tx::kRefresh], Icon::Refresh, ButtonKind::Secondary, true, 0, 32);
    // Renewal needs the network link; in preview mode the click has no effect.
    if (refresh.clicked && app.net) app::renew_one_time_password(app);
}

void permanent_access_row(Ui& ui, app::App& app, const Theme& th, const Texts& tx, double now) {
    bool changed = false;
    if (!app.net) {
        toggle_row(ui, th, tx[tx::kPermanentAccess], tx[tx::kAllowReachingWhileAway],
                   app.permanent_access, changed);
        return;
    }
    // Not built yet: the switch shows its place, never turns on, and says so when flipped.
    std::string label(tx[tx::kPermanentAccess]);
    label += " \u00b7 ";
    label += tx[tx::kSoon];
    // A new local on each call is what keeps the switch off: a flip is written here and lost on
    // return, leaving app.permanent_access untouched. Only `changed` outlives the row, to trigger
    // the toast.
    bool off = false;
    toggle_row(ui, th, label, tx[tx::kAllowReachingWhileAway], off, changed);
    if (changed)
        app::push_toast_text(app.toasts, tx[tx::kNotAvailableYet], app::ToastKind::Info, now);
}

void this_computer_card(Ui& ui, app::App& app, const Theme& th, const Texts& tx, double now,
                        float avail) {
    // `avail` is the width outside the frame: 400 gives a content width of 362. The lower bound of
    // 0 matters below 38, where the subtraction would turn negative.
    ui.set_min_size({std::max(avail - 2 * 18 - 2, 0.0f), kTopCardContent});
    ui.set_spacing_y(8);
    section_label(ui, th.text_muted, tx[tx::kYourArm]);
    note_label(ui, th.text_muted, tx[tx::kThisComputer]);
    ui.add_space(4);
    ui.label(tx[tx::kYourId], semibold(13.0f), th.text_muted);
    id_box(ui, app, th, tx, now);
    relay_lines(ui, app, th, tx);
    ui.add_space(2);
    ui.label(tx[tx::kOneTimePassword], semibold(13.0f), th.text_muted);
    ui.add_space(4);
    ui.horizontal_centered([&](Ui& row) { one_time_password_row(row, app, th, tx); });
    ui.add_space(6);
    separator_line(ui, th.border);
    ui.add_space(2);
    permanent_access_row(ui, app, th, tx, now);
}

}  // namespace

void this_computer_card_frame(Ui& ui, app::App& app, const Theme& th, const Texts& tx, double now) {
    // Measured before the frame opens, because this_computer_card subtracts the margins itself.
    const float avail = ui.available_width();
    frame(ui, home_card_style(th), [&](Ui& c) { this_computer_card(c, app, th, tx, now, avail); });
}

}  // namespace tavro::ui
