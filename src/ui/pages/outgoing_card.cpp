// The outgoing-connection card: how far an attempt has come, as a title, the mascot
// reaching an ink arm from this computer to the peer's, four steps, the status lines of
// the current step (with the check code both sides compare) and the button that pulls
// the attempt back. Everything is a function of the attempt and the frame time; in
// preview mode time alone drives the steps.
#include <cmath>
#include <string>
#include <vector>

#include "ui/art/icons.h"
#include "ui/art/mascot.h"
#include "ui/pages/home_parts.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace {

constexpr Rgba kInk = rgb(0xFF7A59);
constexpr float kBoxW = 150, kBoxH = 104;

void outgoing_title(Ui& ui, const Theme& th, const Texts& tx, const OutgoingView& v) {
    ui.label(tx[v.stage == 3 ? tx::kTheArmIsYours : tx::kReachingOutTitle], bold(22), th.text);
    std::string sub;
    if (v.real) {
        sub = peer_label(v.peer_name, v.peer_id);
    } else {
        sub = v.peer_name;
        sub += " \u00b7 ";
        sub += app::format_peer_id(v.peer_id);
    }
    note_label(ui, th.text_muted, sub);
}

struct BoxLook {
    std::string_view label;
    bool eyes = false, connected = false;
};

void computer_box(const Painter& p, Fonts& fonts, const Theme& th, const Rect& box,
                  const BoxLook& look, double time) {
    // The lowest 14 points of the box are kept for the stand, so the eyes or icon are centred on
    // the screen part and not on the whole box.
    const Rect screen{box.min, {box.max.x, box.max.y - 14}};
    p.rect(screen, Rounding::same(10), th.raised, {2.0f, look.connected ? th.ok : th.border});
    const float cx = box.center().x;
    p.rect_fill(Rect::from_center_size({cx, box.max.y - 7}, {36, 6}), Rounding::same(3), th.border);
    const float sy = (box.min.y + box.max.y - 14) * 0.5f;
    if (look.eyes) {
        // The eyes are closed for the last 0.15 s of every 4 s, and stay open with reduced motion.
        const bool blink = !th.reduce_motion && std::fmod(time, 4.0) > 3.85;
        // The page colour makes dark pupils at night; by day it would vanish in the white.
        const Rgba pupil = th.dark ? th.bg : th.text;
        for (float dx : {-16.0f, 16.0f}) {
            const Vec2 e{cx + dx, sy - 4};
            if (blink) {
                p.line(e - Vec2{8, 0}, e + Vec2{8, 0}, {2.0f, th.text});
            } else {
                p.disc(e, 9, kWhite);
                p.disc(e + Vec2{2, 0}, 4.5f, pupil);
            }
        }
    } else {
        paint_line_icon(Icon::Monitor, p, cx, sy, 34, th.text_muted);
    }
    if (look.connected) paint_line_icon(Icon::Check, p, box.max.x - 16, box.min.y + 16, 16, th.ok);
    draw_text_centered(p, fonts, cx, box.max.y + 18, look.label, semibold(13), th.text);
}

void illustration(Ui& ui, const Theme& th, const Texts& tx, const OutgoingView& v) {
    const float w = ui.available_width();
    const Rect band = ui.allocate_exact({w, 230}, Sense::hover()).rect;
    const float x0 = band.min.x, y0 = band.min.y;
    const Painter p = ui.painter();
    Fonts& fonts = ui.tk().fonts;
    // Both boxes keep 8% of the width as outer margin. At 800 points the local box spans 64 to 214
    // and the peer's 586 to 736, measured from the band's left edge.
    const Rect local = Rect::from_min_size({x0 + 0.08f * w, y0 + 36}, {kBoxW, kBoxH});
    const Rect peer = Rect::from_min_size({x0 + w - 0.08f * w - kBoxW, y0 + 36}, {kBoxW, kBoxH});
    computer_box(p, fonts, th, local, {tx[tx::kThisComputer], false, false}, v.time);
    // The peer's box shows a plain monitor icon until stage 2, then eyes, and at stage 3 also the
    // check mark and the green-state outline colour `ok`.
    computer_box(p, fonts, th, peer, {v.peer_name, v.stage >= 2, v.stage == 3}, v.time);

    const Vec2 c{local.max.x + 60, y0 + 88};
    const float r = arm_reach(v.progress);
    if (r >= 0) {
        const float sx = c.x + 103.04f, sy = c.y + 4.48f;
        const float ex = peer.min.x - 6, ey = y0 + 88;
        const double phase = th.reduce_motion ? 0.0 : 3.0 * v.time;
        // The wave flattens as the arm extends: its height of 7 points shrinks to 2.8 at full
        // reach.
        const float k = 1 - 0.6f * r;
        std::vector<Vec2> pts;
        for (int j = 0; j <= 28; ++j) {
            const float m = static_cast<float>(j) / 28.0f;
            // The curve is cut off at the reached fraction: at r = 0.5 points 0 to 14 are kept,
            // half the way across. The last point joins only at full reach, so the arm cannot
            // touch the peer's box early.
            if (j == 28 ? r < 1 : m > r) break;
            pts.push_back(
                {sx + m * (ex - sx),
                 sy + m * (ey - sy) + 7 * k * static_cast<float>(std::sin(9.0 * m + phase))});
        }
        // A trail needs at least two points. The last argument is true while the arm is still on
        // its way.
        if (pts.size() >= 2) ink_trail(p, pts, 11, kInk, r < 1);
    }
    draw_mascot(p, Rect::from_center_size(c, {112, 112}), MascotMood::Reaching, th.bg,
                th.text_muted, th.reduce_motion ? 0.0 : v.time);
}

void steps_row(Ui& ui, const Theme& th, const Texts& tx, const OutgoingView& v) {
    const float w = ui.available_width();
    const Rect band = ui.allocate_exact({w, 64}, Sense::hover()).rect;
    const float x0 = band.min.x, y0 = band.min.y, y = y0 + 16;
    const Painter p = ui.painter();
    Fonts& fonts = ui.tk().fonts;
    constexpr std::size_t kSteps[4] = {tx::kReachingOut, tx::kSuctionGripped, tx::kEyesOpening,
                                       tx::kTheArmIsYours};
    // The centre of each of four equal columns: at a width of 800 they lie at 100, 300, 500 and
    // 700.
    auto xj = [&](int j) { return x0 + (0.25f * static_cast<float>(j) + 0.125f) * w; };
    const int s = v.stage;
    for (int j = 0; j < 3; ++j)
        p.line({xj(j) + 16, y}, {xj(j + 1) - 16, y}, {2.0f, j < s ? th.accent : th.border});
    for (int j = 0; j < 4; ++j) {
        const Vec2 c{xj(j), y};
        // At stage 3 the last step is ticked as well instead of pulsing, so the pulsing branch
        // serves stages 0 to 2.
        if (j < s || s == 3) {
            p.disc(c, 12, th.accent);
            paint_line_icon(Icon::Check, p, c.x, c.y, 14, th.on_accent);
        } else if (j == s) {
            const float pulse =
                th.reduce_motion
                    ? 0.0f
                    : 1.2f * (0.5f + 0.5f * static_cast<float>(std::sin(3.0 * v.time)));
            p.circle(c, 12 + pulse, {2.0f, th.accent});
            p.disc(c, 5, th.accent);
        } else {
            p.circle(c, 12, {1.5f, th.border});
        }
        const bool reached = j <= s;
        draw_text_centered(p, fonts, c.x, y0 + 44, tx[kSteps[j]],
                           reached ? semibold(12.5f) : proportional(12.5f),
                           reached ? th.text : th.text_muted);
    }
}

std::string spaced_code(std::string_view code) {
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const auto b = static_cast<unsigned char>(code[i]);
        // A space goes before each character except the first, and never inside a multi-byte UTF-8
        // character, which would break it: "4821" becomes "4 8 2 1".
        if (i > 0 && (b & 0xC0) != 0x80) out += ' ';
        out += code[i];
    }
    return out;
}

void outgoing_details(Ui& ui, const Theme& th, const Texts& tx, const OutgoingView& v) {
    ui.set_spacing_y(4);
    const int s = v.stage;
    // At stage 0 there is no route to report yet, so the details stay empty.
    if (s == 0) return;
    auto line = [&](std::string_view text) { note_label(ui, th.text_muted, text); };
    if (v.real) {
        line(tx[tx::kRouteViaRelay]);
    } else {
        line(tx[tx::kRouteDirect]);
        std::string fallback(tx[tx::kFallbackRouteLabel]);
        fallback += ' ';
        fallback += v.relay_host;
        line(fallback);
    }
    if (s >= 2) line(tx[tx::kInkEndToEnd]);
    if (v.real && s == 2) {
        line(tx[tx::kWaitingForPermission]);
        // The code may not have arrived when stage 2 begins. Until then only the waiting line
        // shows, and the request to compare appears together with the code.
        if (v.sas) {
            ui.label(spaced_code(*v.sas), monospace(40), th.text, false);
            line(tx[tx::kCodeMustMatch]);
        }
    }
    if (!v.real && s == 3) {
        std::string latency(tx[tx::kLatencyLabel]);
        latency += " 24 ms";
        line(latency);
    }
}

bool outgoing_cancel_button(Ui& ui, const Theme& th, const Texts& tx) {
    return app_button(ui, th, tx[tx::kPullTheArmBack], Icon::Cross, ButtonKind::Secondary, true, 0,
                      38)
        .clicked;
}

}  // namespace

OutgoingView outgoing_view(const app::PendingConnect& pc, bool real, std::string_view relay_host,
                           double now) {
    OutgoingView v;
    v.real = real;
    v.peer_name = pc.peer_name;
    v.peer_id = pc.peer_id;
    v.sas = pc.sas;
    v.time = now;
    if (real) {
        // 255 has to be handled before the upper limit; otherwise it would be cut to 3 and an
        // attempt that has not begun would look connected.
        v.stage = pc.stage == 255 ? 0 : std::min<int>(pc.stage, 3);
        // Each stage adds a quarter, from 0.25 at stage 0 to 1 at stage 3, so a real attempt moves
        // in steps and not with time.
        v.progress = static_cast<float>(v.stage + 1) * 0.25f;
    } else {
        v.relay_host = std::string(relay_host);
        // The negated comparison also catches a NaN time, for which `now < pc.started` would be
        // false. A start that is unset or in the future counts as no time elapsed.
        const double elapsed = pc.started < 0 || !(now >= pc.started) ? 0.0 : now - pc.started;
        // Each step lasts 1.1 s and all four take 4.4 s: after 2.5 s the stage is 2 and the
        // progress about 0.57. The limit is applied before the cast, so a very long wait cannot
        // overflow the int.
        v.stage = static_cast<int>(std::min(std::floor(elapsed / 1.1), 3.0));
        v.progress = static_cast<float>(std::min(elapsed / 4.4, 1.0));
    }
    return v;
}

// The arm arrives at a progress of 0.8, ahead of the end. In a real attempt, stage 2 gives 0.9375,
// just short of the peer, and stage 3 gives full reach.
float arm_reach(float progress) {
    return std::min(1.25f * progress, 1.0f);
}

bool outgoing_card(Ui& ui, const Theme& th, const Texts& tx, const OutgoingView& v) {
    const float avail = ui.available_width();
    FrameStyle f;
    f.fill = th.surface;
    f.stroke = {1.0f, th.border};
    f.rounding = Rounding::same(16);
    f.inner = Margin::same(22 + 1);  // the stroke lies inside the frame's edge
    bool cancel = false;
    frame(ui, f, [&](Ui& body) {
        // Takes off both margins of 22 and both strokes, so the card fills the page width even
        // when its content is narrow.
        body.set_min_size({std::max(avail - 2 * 22 - 2, 0.0f), 0});
        body.set_spacing_y(10);
        body.vertical([&](Ui& c) { outgoing_title(c, th, tx, v); });
        illustration(body, th, tx, v);
        steps_row(body, th, tx, v);
        separator_line(body, th.border);
        body.vertical([&](Ui& c) { outgoing_details(c, th, tx, v); });
        body.add_space(4);
        body.vertical([&](Ui& c) { cancel = outgoing_cancel_button(c, th, tx); });
    });
    return cancel;
}

void cancel_outgoing(app::App& app, const Texts& tx, double now) {
    // The session id is copied out first because the reset on the next line destroys the attempt
    // that holds it.
    const std::optional<std::uint32_t> sid = app.outgoing ? app.outgoing->sid : std::nullopt;
    app.outgoing.reset();
    if (app.net) {
        if (sid)
            app::send_net_cmd(app, cmd::Disconnect{*sid});
        else
            app.net->cancel_outgoing = true;  // the core closes it once its id arrives
    }
    // The toast appears in preview too, where there is no link and removing the attempt is all
    // there is to do.
    app::push_toast_text(app.toasts, tx[tx::kArmWasPulledBack], app::ToastKind::Info, now);
}

}  // namespace tavro::ui
