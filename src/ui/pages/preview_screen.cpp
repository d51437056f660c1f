// The preview's sample desktop.
#include "ui/pages/preview_screen.h"

#include <cmath>
#include <vector>

#include "ui/art/mascot.h"

namespace tavro::ui {

namespace {

// Paints a mock desktop whose windows scale with the given rectangle while corner radii, title
// strips and taskbar keep fixed sizes. paint_preview_screen works back to front, from background
// to pointer and optional veil, so the order of its calls decides what covers what. below_line
// cuts the slanted band out of the background's outline, and sample_window draws both windows. No
// state is kept between calls: the pointer's sway comes from the time passed in.
constexpr Rgba kInk = rgb(0xFF7A59);

// The part of a convex outline on or below the line through a and b (y grows downward).
std::vector<Vec2> below_line(const std::vector<Vec2>& pts, Vec2 a, Vec2 b) {
    // Positive means below only while a lies left of b; swapping them would keep the upper part. A
    // point on the line gives 0 and is kept.
    auto side = [&](Vec2 q) { return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x); };
    std::vector<Vec2> out;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec2 cur = pts[i], next = pts[(i + 1) % pts.size()];
        const float sc = side(cur), sn = side(next);
        if (sc >= 0) out.push_back(cur);
        if ((sc >= 0) != (sn >= 0)) {
            // The signs differ here, so the divisor is not zero: sc = 3 and sn = -1 put the cut at
            // t = 0.75, three quarters of the way to next.
            const float t = sc / (sc - sn);
            out.push_back(cur + (next - cur) * t);
        }
    }
    return out;
}

void sample_window(const Painter& p, const Theme& th, const Rect& w, bool text_bars) {
    p.shadow(w, Rounding::same(10), Shadow{{0, 8}, 26, 0, {0, 0, 0, 80}});
    p.rect_fill(w, Rounding::same(10), th.surface);
    const Rect strip{w.min, {w.max.x, w.min.y + 30}};
    p.rect_fill(strip, Rounding{10, 10, 0, 0}, blend_color(th.surface, th.text_muted, 0.12f));
    const Rgba dots[] = {th.danger, th.warn, th.ok};
    for (int i = 0; i < 3; ++i)
        p.disc({w.min.x + 16 + 16.0f * static_cast<float>(i), w.min.y + 15}, 4.5f, dots[i]);
    const Rgba bar = at_alpha(th.text_muted, 70);
    if (text_bars) {
        const float widths[] = {1.0f, 0.70f, 0.82f, 0.55f, 0.76f, 0.40f};
        const float room = w.width() - 36;
        float y = w.min.y + 46;
        for (float f : widths) {
            // In a window 120 high the limit is 102: the bars at 46, 68 and 90 fit, the one at 112
            // would end at 120 and is dropped.
            if (y + 8 > w.max.y - 18) break;
            p.rect_fill(Rect::from_min_size({w.min.x + 18, y}, {room * f, 8}), Rounding::same(4),
                        bar);
            y += 22;
        }
        return;
    }
    // The small window holds a picture: a block of colour and two captions.
    const Rect pic{{w.min.x + 14, w.min.y + 44}, {w.max.x - 14, w.max.y - 40}};
    if (pic.is_positive()) p.rect_fill(pic, Rounding::same(6), at_alpha(th.accent, 60));
    const float y = w.max.y - 30;
    if (y > w.min.y + 40) {
        p.rect_fill(Rect::from_min_size({w.min.x + 14, y}, {(w.width() - 28) * 0.6f, 8}),
                    Rounding::same(4), bar);
    }
}

}  // namespace

void paint_preview_screen(const Painter& p, const Theme& th, const Rect& r, bool dim, double t) {
    const float w = r.width(), h = r.height();
    // The negated test also refuses NaN, and returning before push_clip keeps the clip calls
    // paired.
    if (!(w > 0) || !(h > 0)) return;
    const bool night = th.dark;
    p.rect_fill(r, Rounding::same(12), blend_color(th.bg, th.text_muted, night ? 0.14f : 0.16f));
    p.push_clip(r);
    std::vector<Vec2> outline;
    rounded_rect_points(r, Rounding::same(12), 8, outline);
    // The clip is the plain rectangle, so the band is cut from the rounded outline to stay inside
    // the background's corners.
    const std::vector<Vec2> band =
        below_line(outline, {r.min.x, r.min.y + 0.55f * h}, {r.max.x, r.min.y + 0.15f * h});
    if (band.size() >= 3) p.fill(band, blend_color(th.bg, th.text_muted, night ? 0.07f : 0.08f));
    p.rect(r, Rounding::same(12), kTransparent, {1.0f, th.border}, StrokeKind::Inside);

    const Rect main =
        Rect::from_min_size(r.min + Vec2{0.08f * w, 0.10f * h}, {0.56f * w, 0.62f * h});
    sample_window(p, th, main, true);
    const Rect side =
        Rect::from_min_size(r.min + Vec2{0.52f * w, 0.36f * h}, {0.34f * w, 0.40f * h});
    sample_window(p, th, side, false);

    const Rect bar{{r.min.x, r.max.y - 34}, r.max};
    p.rect_fill(bar, Rounding{0, 0, 12, 12}, at_alpha(th.bg, 235));
    constexpr int kIcons = 5;
    const float icon = 18, gap = 10;
    // Five icons and four gaps take 5 * 18 + 4 * 10 = 130, so the row starts 65 left of the
    // centre.
    const float x0 = bar.center().x - (kIcons * icon + (kIcons - 1) * gap) * 0.5f;
    for (int i = 0; i < kIcons; ++i) {
        const Rect sq = Rect::from_min_size(
            {x0 + static_cast<float>(i) * (icon + gap), bar.center().y - icon * 0.5f},
            {icon, icon});
        p.rect_fill(sq, Rounding::same(5), at_alpha(th.text_muted, i == 1 ? 150 : 70));
    }

    // The pointer: an ink trail curling into the main window's lower right part.
    const Vec2 anchor =
        main.min + Vec2{0.70f * main.width() + 6.0f * std::sin(0.8f * static_cast<float>(t)),
                        0.66f * main.height()};
    std::vector<Vec2> trail;
    for (int k = 0; k < 14; ++k) {
        const float u = static_cast<float>(k) / 14.0f;
        const float a = 4.2f * u, rad = 22.0f * (1 - 0.65f * u);
        trail.push_back({anchor.x + 26 * u + 0.8f * rad * std::cos(a),
                         anchor.y + 30 * (1 - u) + 0.8f * rad * std::sin(a)});
    }
    // The same curve at u = 1, which the loop stops short of: 26 + 6.16 * cos(4.2) = 22.98 and
    // 6.16 * sin(4.2) = -5.37. Changing the constants above means recomputing this point.
    trail.push_back({anchor.x + 22.98f, anchor.y - 5.37f});
    ink_trail(p, trail, 7, kInk, false);
    p.pop_clip();

    if (dim) p.rect_fill(r, Rounding::same(12), at_alpha(th.bg, 200));
}

}  // namespace tavro::ui
