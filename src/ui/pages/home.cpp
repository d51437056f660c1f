// The Home page: the two top cards side by side with the mascot's arm reaching between
// them (or stacked when narrow), the recent connections and the rotating tips; while an
// attempt runs, the outgoing-connection card in their place with the router's glue.
#include "ui/pages/home.h"

#include <cmath>
#include <limits>

#include "ui/art/mascot.h"
#include "ui/pages/home_parts.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"

namespace tavro::ui {

namespace {

constexpr double kTipSeconds = 6.0;
constexpr double kTipFade = 0.4;
// The tips are kTipCount consecutive entries of the text table starting here. tip_at computes the
// entry by adding an index, so their order in the table must stay unbroken.
constexpr std::size_t kFirstTip = tx::kTipRefreshPassword;
constexpr std::size_t kTipCount = 6;
constexpr Rgba kInk = rgb(0xFF7A59);

// The arm's vertical wave, one value for each of its 17 points.
constexpr float kArmWave[17] = {0,
                                1.7169025f,
                                2.9821696f,
                                3.665462f,
                                3.7406063f,
                                3.2796698f,
                                2.4314787f,
                                1.3891507f,
                                0.3528f,
                                -0.5059552f,
                                -1.0716774f,
                                -1.3006102f,
                                -1.2219126f,
                                -0.9251324f,
                                -0.53683406f,
                                -0.1911507f,
                                0};

// With reduced motion the mascot gets the same time in each frame and therefore holds one pose.
double mascot_time(const Theme& th, double now) {
    return th.reduce_motion ? 0.0 : now;
}

void wide_top(Ui& ui, app::App& app, app::GuiPort& gui, const Theme& th, const Texts& tx,
              double now) {
    const float w = ui.available_width();
    const float c = home_column_width(w);
    // The cards may be taller than planned (a long relay reason, a wrapped note): the band
    // grows to the taller of them as drawn in the last frame, so nothing overlaps.
    const Id band_key = ui.make_id("tavro_home_band");
    const float h = std::max(kTopCardHeight, ui.tk().remembered_size(band_key).y);
    const Rect band = ui.allocate_exact({w, h}, Sense::hover()).rect;
    const float x0 = band.min.x, y0 = band.min.y, x1 = band.max.x;
    const float cx = (x0 + x1) * 0.5f;
    const Painter p = ui.painter();

    // `s` and `e` are the arm's two ends. `e` lies 30 points inside the left card, which is drawn
    // later and covers that tip.
    const Vec2 s{cx - 22.32f, y0 + 140.4f};
    const Vec2 e{x0 + c - 30, y0 + 150};
    Vec2 arm[17];
    for (int i = 0; i < 17; ++i) {
        const float t = static_cast<float>(i) / 16.0f;
        // A straight line from `s` to `e` plus the wave. The wave is 0 at the first and last
        // point, so both ends stay exactly where they were set.
        arm[i] = s + (e - s) * t + Vec2{0, kArmWave[i]};
    }
    ink_trail(p, arm, 12, kInk, false);
    draw_mascot(p, {{cx - 62, y0 + 66}, {cx + 62, y0 + 190}}, MascotMood::Reaching, th.bg,
                th.text_muted, mascot_time(th, now));

    const Rect left = ui.child_rect({{x0, y0}, {x0 + c, y0 + h}}, Layout::top_down(), [&](Ui& col) {
        this_computer_card_frame(col, app, th, tx, now);
    });
    const Rect right = ui.child_rect({{x1 - c, y0}, {x1, y0 + h}}, Layout::top_down(),
                                     [&](Ui& col) { connect_card_frame(col, app, gui, th, tx); });
    // What is stored is the taller card, not the band's own height, so the band can shrink again
    // when a card gets shorter. The change takes effect in the next frame.
    ui.tk().remember_size(band_key, {w, std::max(left.height(), right.height())});
}

void tips_strip(Ui& ui, const Theme& th, const Texts& tx, double now) {
    const TipShown tip = tip_at(now, th.reduce_motion);
    // Without this request the fade would stand still until some input caused a new frame.
    if (!th.reduce_motion) ui.tk().request_repaint_after(0.06);
    const Rect r = ui.allocate_exact({ui.available_width(), 56}, Sense::hover()).rect;
    const float x0 = r.min.x, x1 = r.max.x, cy = r.center().y;
    const Painter p = ui.painter();
    p.rect(r, Rounding::same(12), at_alpha(th.raised, 160), {1.0f, th.border});
    draw_mascot(p, Rect::from_center_size({x0 + 34, cy + 2}, {46, 46}), MascotMood::Idle, th.bg,
                th.text_muted, mascot_time(th, now));
    Fonts& fonts = ui.tk().fonts;
    // The text starts 72 points from the left edge, and the other 18 stay free on the right.
    const float room = (x1 - x0) - 90;
    const Galley title =
        layout_one_line(fonts, tx[tx::kTipFromTulpo], semibold(11.5f), th.text_muted, room);
    p.text({x0 + 72, cy - 10 - title.size().y * 0.5f}, title);
    const Galley text = layout_one_line(fonts, tx[tip.entry], proportional(13.5f),
                                        at_alpha(th.text, tip.alpha), room);
    p.text({x0 + 72, cy + 9 - text.size().y * 0.5f}, text);
}

}  // namespace

FrameStyle home_card_style(const Theme& th) {
    FrameStyle f;
    f.fill = th.surface;
    f.stroke = {1.0f, th.border};
    f.rounding = Rounding::same(14);
    f.inner = Margin::same(18 + 1);  // the stroke lies inside the frame's edge
    return f;
}

// Leaves about 150 points between the cards for the mascot: a page of 920 gives columns of 385.
// Rounding down keeps the width whole, and an odd point goes to the gap.
float home_column_width(float page_width) {
    return std::floor((page_width - 150) * 0.5f);
}

TipShown tip_at(double gui_time, bool reduce_motion) {
    // A negative, infinite or NaN time counts as 0, so the arithmetic below has a usable value.
    const double d = std::isfinite(gui_time) ? std::max(gui_time, 0.0) : 0.0;
    const double periods = std::floor(d / kTipSeconds);
    // Converting a double beyond the 64-bit range is undefined in C++, so such a count is set to
    // the maximum instead.
    const std::uint64_t n = periods >= 18446744073709551615.0
                                ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(periods);
    TipShown out;
    out.entry = kFirstTip + static_cast<std::size_t>(n % kTipCount);
    // The tip still changes with time here, but it does not fade.
    if (reduce_motion) {
        out.alpha = 255;
        return out;
    }
    const double r = std::fmod(d, kTipSeconds);
    // The nearer end of the period sets the fade. At 13 s the third tip is 1 s in and fully shown
    // with 255; at 12.1 s it is 0.1 s in, a quarter of the fade, giving about 63.
    const double f = std::clamp(std::min((kTipSeconds - r) / kTipFade, r / kTipFade), 0.0, 1.0);
    out.alpha = static_cast<std::uint8_t>(std::clamp(f * 255.0, 0.0, 255.0));
    return out;
}

void home_page(Ui& ui, app::App& app, app::GuiPort& gui, const Theme& th, const Texts& tx,
               double now) {
    ui.set_spacing({12, 12});
    const float w = ui.available_width();
    if (w >= kHomeWideFrom) {
        wide_top(ui, app, gui, th, tx, now);
    } else {
        this_computer_card_frame(ui, app, th, tx, now);
        connect_card_frame(ui, app, gui, th, tx);
    }
    frame(ui, home_card_style(th),
          [&](Ui& c) { recents_table(c, app, th, tx, now, c.available_width()); });
    if (app.show_tips) tips_strip(ui, th, tx, now);
    ui.add_space(6);
}

void home_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& th, double now) {
    const Texts& tx = texts_for(app.lang);
    if (!app.outgoing) {
        scroll_vertical(ui, "tavro_home_scroll",
                        [&](Ui& s) { home_page(s, app, gui, th, tx, now); });
        return;
    }
    // The view holds its own copies of the attempt's data, so the card does not depend on
    // app.outgoing while it is drawn.
    const OutgoingView v = outgoing_view(*app.outgoing, app.net.has_value(), app.relay_host, now);
    bool cancel = false;
    scroll_vertical(ui, "tavro_outgoing_scroll",
                    [&](Ui& s) { cancel = outgoing_card(s, th, tx, v); });
    // Cancelling waits until the card is drawn, since it removes app.outgoing; the next frame then
    // shows the Home page again.
    if (cancel) cancel_outgoing(app, tx, now);
}

}  // namespace tavro::ui
