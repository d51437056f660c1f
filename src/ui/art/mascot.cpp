// The mascot's figure per mood, and the ink-trail strokes its arms are made of.
#include "ui/art/mascot.h"

#include <cmath>
#include <numbers>

namespace tavro::ui {

namespace {

constexpr Rgba kBody = rgb(0xFF7A59);
constexpr Rgba kInk = rgb(0x0B1620);

// One arm as a quadratic Bezier in figure units: x and y are fractions of the drawn size, measured
// from the figure's centre, with y growing downwards. The curve starts at p0 and ends at p2 but is
// only pulled towards p1.
struct Arm {
    Vec2 p0, p1, p2;
};

Vec2 bezier(const Arm& a, float t) {
    const float u = 1.0f - t;
    return {u * u * a.p0.x + 2 * u * t * a.p1.x + t * t * a.p2.x,
            u * u * a.p0.y + 2 * u * t * a.p1.y + t * t * a.p2.y};
}

// The four arms (outer left, inner left, inner right, outer right) of a mood.
void arms_of(MascotMood m, float a, float t, Arm out[4]) {
    // The resting pose comes first, and a mood below replaces only the arms it changes. Only the
    // tips sway, by 0.02 either way, out of step by one radian per arm. That shift applies even
    // with a = 0, so the second tip then rests at -0.14 + 0.02 * sin(1), about -0.123.
    out[0] = {{-0.21f, 0.12f}, {-0.28f, 0.30f}, {-0.20f + 0.02f * std::sin(a), 0.44f}};
    out[1] = {{-0.07f, 0.14f}, {-0.08f, 0.32f}, {-0.14f + 0.02f * std::sin(a + 1), 0.46f}};
    out[2] = {{0.07f, 0.14f}, {0.08f, 0.32f}, {0.14f + 0.02f * std::sin(a + 2), 0.46f}};
    out[3] = {{0.21f, 0.12f}, {0.28f, 0.30f}, {0.20f + 0.02f * std::sin(a + 3), 0.44f}};
    switch (m) {
        case MascotMood::Small:
        case MascotMood::Idle:
            break;
        case MascotMood::Showcase:
            // The raised arm waves on t and not on the slower a: 6 radians a second is about one
            // wave a second. The negative y puts the tip above the root.
            out[3] = {{0.21f, 0.10f}, {0.42f, 0.02f}, {0.36f + 0.05f * std::sin(6 * t), -0.26f}};
            break;
        case MascotMood::Reaching:
            out[2] = {{0.07f, 0.14f}, {0.20f, 0.30f}, {0.34f, 0.40f}};
            out[3] = {{0.21f, 0.10f}, {0.46f, 0.10f}, {0.92f, 0.04f}};
            break;
        case MascotMood::Watching:
            out[0] = {{-0.21f, 0.10f}, {-0.50f, 0.18f}, {-0.80f, 0.08f}};
            out[1] = {{-0.07f, 0.14f}, {-0.26f, 0.34f}, {-0.52f, 0.42f}};
            out[2] = {{0.07f, 0.14f}, {0.26f, 0.34f}, {0.52f, 0.42f}};
            out[3] = {{0.21f, 0.10f}, {0.50f, 0.18f}, {0.80f, 0.08f}};
            break;
        case MascotMood::Alert:
            out[0] = {{-0.21f, 0.12f}, {-0.26f, 0.32f}, {-0.30f, 0.50f}};
            out[1] = {{-0.07f, 0.14f}, {-0.08f, 0.34f}, {-0.10f, 0.52f}};
            out[2] = {{0.07f, 0.14f}, {0.08f, 0.34f}, {0.10f, 0.52f}};
            out[3] = {{0.21f, 0.12f}, {0.26f, 0.32f}, {0.30f, 0.50f}};
            break;
        case MascotMood::Wobble:
            out[0] = {
                {-0.21f, 0.10f}, {-0.40f, 0.00f}, {-0.34f + 0.02f * std::sin(a + 0.5f), -0.28f}};
            out[3] = {{0.21f, 0.10f}, {0.40f, 0.00f}, {0.34f + 0.02f * std::sin(a + 1.5f), -0.28f}};
            break;
    }
}

// Pupil offset in figure units. The eye's radius is 0.082 and the pupil's half of that, so an
// offset longer than 0.041 would push the pupil over the edge of the white; the longest here is
// 0.03.
Vec2 gaze_of(MascotMood m) {
    switch (m) {
        case MascotMood::Reaching:
            return {0.03f, 0};
        case MascotMood::Alert:
            return {0, 0.028f};
        case MascotMood::Idle:
            return {0.025f, -0.015f};
        default:
            return {0, 0};
    }
}

}  // namespace

std::vector<Vec2> ellipse_points(int start, int end, int n, Vec2 center, float size, float x_offset,
                                 float x_radius, float y_offset, float y_radius) {
    std::vector<Vec2> out;
    if (n <= 0) return out;
    // `end` is excluded, so a full turn from 0 to n does not repeat its first point.
    for (int i = start; i < end; ++i) {
        const float a =
            static_cast<float>(i) / static_cast<float>(n) * 2.0f * std::numbers::pi_v<float>;
        out.push_back({center.x + (x_offset + x_radius * std::cos(a)) * size,
                       center.y + (y_offset + y_radius * std::sin(a)) * size});
    }
    return out;
}

void ink_trail(const Painter& p, std::span<const Vec2> pts, float width, Rgba color, bool dotted) {
    if (pts.empty()) return;
    float total = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    struct Sample {
        Vec2 pos;
        float progress;
    };
    std::vector<Sample> samples;
    // A single point or a nearly motionless trail becomes one full-width dot, which also keeps a
    // total of zero out of the division d / total below.
    if (total < 0.5f) {
        samples.push_back({pts[0], 0});
    } else {
        // At width 10 the dots are 4.5 apart and at least 5 across, so they merge into a solid
        // stroke. The floor of 1 keeps the loop advancing when the width is zero.
        const float step = std::max(0.45f * width, 1.0f);
        float seg_start = 0;  // arc distance at the start of the segment
        // seg and seg_start carry over from one sample to the next: d only grows, so the search
        // never has to go back.
        std::size_t seg = 1;
        // Each distance is computed from k, so rounding errors do not add up. The last sample can
        // fall up to one step short of the end: a total of 20 with a step of 4.5 gives 0, 4.5, 9,
        // 13.5 and 18.
        for (int k = 0;; ++k) {
            const float d = step * static_cast<float>(k);
            if (d > total) break;
            // Advance to the segment holding distance d (zero-length ones skipped).
            while (seg < pts.size()) {
                const float len =
                    std::hypot(pts[seg].x - pts[seg - 1].x, pts[seg].y - pts[seg - 1].y);
                if (len > 0 && d <= seg_start + len) break;
                seg_start += len;
                ++seg;
            }
            Vec2 at = pts.back();
            if (seg < pts.size()) {
                const Vec2 a = pts[seg - 1], b = pts[seg];
                const float len = std::hypot(b.x - a.x, b.y - a.y);
                const float f = len > 0 ? (d - seg_start) / len : 0;
                at = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
            }
            samples.push_back({at, std::clamp(d / total, 0.0f, 1.0f)});
        }
    }
    const Rgba hi = blend_color(color, kWhite, 0.45f);
    const std::size_t n = samples.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Integer division groups the samples in sixes: 0 to 5 are drawn, 6 to 11 skipped, 12 to
        // 17 drawn.
        if (dotted && (k / 6) % 2 == 1) continue;
        const float r = (1.0f - 0.5f * samples[k].progress) * 0.5f * width;
        p.disc(samples[k].pos, r, color);
        // Highlights fall on samples 2, 7, 12 and so on, but not on the last three: with 10
        // samples only number 2 gets one.
        if (k % 5 == 2 && k + 3 < n) p.disc(samples[k].pos, std::max(0.34f * r, 0.6f), hi);
    }
    if (!dotted && n > 0) p.disc(samples[n - 1].pos, 0.26f * width, color);
}

void draw_mascot(const Painter& p, const Rect& rect, MascotMood mood, Rgba bg, Rgba muted,
                 double time) {
    const float t = static_cast<float>(time);
    // A NaN height sets no limit, so the width alone gives the size. d is the scale for every
    // figure unit below.
    const float d =
        std::isnan(rect.height()) ? rect.width() : std::min(rect.width(), rect.height());
    Vec2 c = rect.center();
    // The whole figure drifts sideways by up to 1.2 percent of its size. c has to move before any
    // point is mapped, since `at` reads it by reference.
    if (time != 0) c.x += 0.012f * d * std::sin(1.6f * t);
    auto at = [&](float x, float y) { return Vec2{c.x + d * x, c.y + d * y}; };
    const float a = 1.3f * t;
    const bool alert = mood == MascotMood::Alert;
    const Rgba body = alert ? blend_color(kBody, bg, 0.22f) : kBody;
    const float w = std::max(0.1f * d, 1.5f);

    // 1. Arms.
    Arm arms[4];
    arms_of(mood, a, t, arms);
    if (mood == MascotMood::Idle && d <= 60) {
        for (int i : {1, 2}) {
            Arm s = arms[i];
            // The tip moves halfway back to the root and 0.06 up: with the root at y 0.14 and the
            // tip at 0.46 it lands at 0.24. The bend p1 stays at 0.32, so the short arm dips and
            // curls up at its end.
            s.p2 = {(s.p0.x + s.p2.x) * 0.5f, (s.p0.y + s.p2.y) * 0.5f - 0.06f};
            std::vector<Vec2> pts;
            for (int k = 0; k <= 8; ++k) {
                const Vec2 q = bezier(s, static_cast<float>(k) / 8.0f);
                pts.push_back(at(q.x, q.y));
            }
            ink_trail(p, pts, w, kBody, false);
        }
    } else {
        for (const Arm& arm : arms) {
            std::vector<Vec2> pts;
            for (int k = 0; k <= 18; ++k) {
                const Vec2 q = bezier(arm, static_cast<float>(k) / 18.0f);
                pts.push_back(at(q.x, q.y));
            }
            ink_trail(p, pts, w, body, false);
        }
    }
    // 2. Head, 3. its highlight.
    p.fill(ellipse_points(0, 40, 40, c, d, 0, 0.30f, -0.10f, 0.28f), body);
    p.fill(ellipse_points(0, 24, 24, c, d, -0.09f, 0.13f, -0.21f, 0.09f),
           at_alpha(kWhite, alert ? 14 : 30));
    // 4. Eyes.
    const float r = 0.082f;
    // The eyes close for the last 0.12 s of every 4 s. fmod works on the double, because a float
    // loses that precision once the time grows large.
    const bool blink = time != 0 && std::fmod(time, 4.0) > 3.88;
    const Vec2 g = gaze_of(mood);
    for (float ex : {-0.12f, 0.12f}) {
        const float ey = -0.12f;
        // A closed eye is a single line, and the continue leaves out the brow as well.
        if (blink) {
            p.line(at(ex - r, ey), at(ex + r, ey), {std::max(0.02f * d, 1.0f), kInk});
            continue;
        }
        p.disc(at(ex, ey), r * d, kWhite);
        p.disc(at(ex + g.x, ey + g.y), r / 2 * d, kInk);
        p.disc(at(ex + g.x - 0.012f, ey + g.y - 0.014f), std::max(0.16f * r * d, 0.4f), kWhite);
        const Stroke brow{std::max(0.022f * d, 1.0f), kInk};
        const bool left = ex < 0;
        // The outer end of each brow is the higher one, 1.25 r above the eye's centre against r at
        // the inner end; the two branches mirror each other.
        if (mood == MascotMood::Watching) {
            if (left)
                p.line(at(ex - r, ey - 1.25f * r), at(ex + r, ey - r), brow);
            else
                p.line(at(ex + r, ey - 1.25f * r), at(ex - r, ey - r), brow);
        } else if (alert) {
            if (left)
                p.line(at(ex + r, ey - r), at(ex - r, ey - 1.3f * r), brow);
            else
                p.line(at(ex - r, ey - r), at(ex + r, ey - 1.3f * r), brow);
        }
    }
    // 5. Mouth and mood extras.
    const Stroke mouth{std::max(0.022f * d, 1.0f), kInk};
    switch (mood) {
        case MascotMood::Small:
        case MascotMood::Showcase:
        case MascotMood::Reaching:
        case MascotMood::Idle: {
            std::vector<Vec2> pts;
            for (int k = 0; k <= 10; ++k) {
                const float x = -0.07f + 0.014f * static_cast<float>(k);
                // A parabola with y growing downwards: the corners at x = -0.07 and 0.07 get 0 and
                // the middle gets 0.035, which makes a smile.
                pts.push_back(at(x, 0.035f * (1 - (x / 0.07f) * (x / 0.07f))));
            }
            p.polyline(pts, mouth);
            break;
        }
        case MascotMood::Watching:
            p.line(at(-0.05f, 0.02f), at(0.05f, 0.02f), mouth);
            break;
        case MascotMood::Alert: {
            std::vector<Vec2> pts;
            for (int k = 0; k <= 10; ++k) {
                const float x = -0.07f + 0.014f * static_cast<float>(k);
                // The reverse curve: the corners hang 0.03 lower than the middle.
                pts.push_back(at(x, 0.03f * (x / 0.07f) * (x / 0.07f)));
            }
            p.polyline(pts, mouth);
            // The fraction runs from 0 to 1 every 1.25 s, so the drop slides down by 0.08 of the
            // size and then jumps back to its start.
            const double frac = 0.8 * time - std::floor(0.8 * time);
            p.disc(at(0.17f, -0.02f + 0.08f * static_cast<float>(frac)), std::max(0.018f * d, 1.0f),
                   blend_color(rgb(0x9FD8F0), bg, 0.1f));
            break;
        }
        case MascotMood::Wobble: {
            p.disc(at(0, 0.03f), 0.03f * d, kInk);
            static constexpr float kDots[5][3] = {{-0.42f, -0.40f, 0.03f},
                                                  {0.40f, -0.44f, 0.04f},
                                                  {0.00f, -0.52f, 0.025f},
                                                  {-0.12f, -0.46f, 0.02f},
                                                  {0.22f, -0.50f, 0.02f}};
            const Rgba dot = at_alpha(muted, 200);
            for (int k = 0; k < 5; ++k) {
                // Pulses each dot between 0.4 and 1 times its radius, one radian apart from the
                // dot before it; a still figure shows them at full size.
                const float m =
                    time != 0 ? 0.7f + 0.3f * std::sin(2 * t + static_cast<float>(k)) : 1.0f;
                p.disc(at(kDots[k][0], kDots[k][1]), kDots[k][2] * d * m, dot);
            }
            break;
        }
    }
}

}  // namespace tavro::ui
