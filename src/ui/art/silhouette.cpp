// Silhouette outlines, their rasterised mask, and the ink burst.
#include "ui/art/silhouette.h"

#include <imgui.h>

#include <cmath>
#include <numbers>

#include "ui/art/theme.h"
#include "ui/toolkit/toolkit.h"

namespace tavro::ui {

namespace {

// Appends a cubic Bezier sampled at t = k/14, k = 1..14 (its start point is the
// caller's).
void cubic(std::vector<Vec2>& out, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    for (int k = 1; k <= 14; ++k) {
        const float t = static_cast<float>(k) / 14.0f, u = 1.0f - t;
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back(
            {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

std::vector<Vec2> eye(Vec2 c) {
    std::vector<Vec2> out;
    for (int i = 0; i < 24; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 24.0f;
        out.push_back({c.x + 3.6f * std::cos(a), c.y + 4.8f * std::sin(a)});
    }
    return out;
}

// Even-odd test: flips the answer for each edge that a ray going right from the point crosses. An
// end exactly at y counts as not above it, so a shared vertex is not counted twice, and the same
// condition rules out level edges, which would divide by zero.
bool inside(const std::vector<Vec2>& poly, float x, float y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec2 a = poly[i], b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Works on squares to save the root, so callers compare with a squared radius. Clamping t measures
// points beyond an end from that end, which gives the arms round caps; a zero-length segment
// counts as a point.
float dist2_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

}  // namespace

std::vector<Vec2> mascot_head_outline() {
    // Seeded by hand because cubic leaves out its start: 1 + 14 + 14 = 29 points. The flat base is
    // the closing edge, which is not stored.
    std::vector<Vec2> out{{11, 38}};
    cubic(out, {11, 38}, {10, 16}, {20, 4}, {32, 4});
    cubic(out, {32, 4}, {44, 4}, {54, 16}, {53, 38});
    return out;
}

std::vector<std::vector<Vec2>> mascot_eye_outlines() {
    return {eye({24.6f, 23}), eye({39.4f, 23})};
}

std::vector<std::vector<Vec2>> mascot_arm_outlines() {
    // Order: outer left, inner left, centre, outer right, inner right. The left and right arms
    // mirror each other about x = 32; the middle one is straight and needs only two points.
    std::vector<std::vector<Vec2>> arms(5);
    arms[0] = {{14, 35}};
    cubic(arms[0], {14, 35}, {10, 42}, {6, 47}, {6, 53});
    cubic(arms[0], {6, 53}, {6, 57}, {11, 58}, {12, 54});
    arms[1] = {{23.5f, 36}};
    cubic(arms[1], {23.5f, 36}, {22, 43}, {18, 49}, {17, 56});
    arms[2] = {{32, 36}, {32, 57}};
    arms[3] = {{50, 35}};
    cubic(arms[3], {50, 35}, {54, 42}, {58, 47}, {58, 53});
    cubic(arms[3], {58, 53}, {58, 57}, {53, 58}, {52, 54});
    arms[4] = {{40.5f, 36}};
    cubic(arms[4], {40.5f, 36}, {42, 43}, {46, 49}, {47, 56});
    return arms;
}

std::vector<std::uint8_t> rasterize_mascot_mask(unsigned n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n, 0);
    if (n == 0) return out;
    const auto head = mascot_head_outline();
    const auto eyes = mascot_eye_outlines();
    const auto arms = mascot_arm_outlines();
    const float r2 = kMascotArmHalfWidth * kMascotArmHalfWidth;
    for (unsigned r = 0; r < n; ++r)
        for (unsigned c = 0; c < n; ++c) {
            int covered = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    // Samples sit at the centres of a 4 x 4 grid inside the pixel, scaled to the
                    // 64-unit canvas: with n = 32, column 0 and i = 0 give 0.125 / 32 * 64 = 0.25.
                    const float sx = ((i + 0.5f) * 0.25f + static_cast<float>(c)) / n * 64.0f;
                    const float sy = ((j + 0.5f) * 0.25f + static_cast<float>(r)) / n * 64.0f;
                    // The eyes are cut out of the head alone; an arm passing over an eye would
                    // fill it.
                    bool hit = inside(head, sx, sy) && !inside(eyes[0], sx, sy) &&
                               !inside(eyes[1], sx, sy);
                    for (const auto& arm : arms) {
                        for (std::size_t k = 1; !hit && k < arm.size(); ++k)
                            hit = dist2_to_segment({sx, sy}, arm[k - 1], arm[k]) <= r2;
                        if (hit) break;
                    }
                    covered += hit;
                }
            // Multiplying before the integer division keeps the in-between steps: 8 covered
            // samples give 2040 / 16 = 127, and 16 give 255.
            out[static_cast<std::size_t>(r) * n + c] =
                static_cast<std::uint8_t>(covered * 255 / 16);
        }
    return out;
}

std::optional<std::uint8_t> step_ink_burst(MascotTaps& m, double now, bool reduce_motion) {
    if (!m.burst) return std::nullopt;
    // A long pause moves the burst by 0.1 s at most, and a clock that steps back moves it by
    // nothing. The age adds up these steps, so it can lag behind real time.
    const float dt = static_cast<float>(std::clamp(now - m.burst_last, 0.0, 0.1));
    m.burst_last = now;
    InkBurst& b = *m.burst;
    b.age += dt;
    const float drag = std::max(1.0f - 2.2f * dt, 0.0f);
    for (InkParticle& p : b.particles) {
        p.vx *= drag;
        p.vy *= drag;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.radius *= 1.0f + 0.25f * dt;
    }
    if (b.age >= 2.2f || reduce_motion) {
        // b refers into m.burst and must not be used after the reset.
        m.burst.reset();
        return std::nullopt;
    }
    // Full strength until age 1.4, then a straight fall to zero at 2.2: age 1.8 gives a fade of
    // 0.5 and an alpha of 107.
    const float fade = std::clamp((2.2f - b.age) / 0.8f, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::clamp(fade * 215.0f, 0.0f, 255.0f));
}

void ink_burst_frame(Toolkit& tk, MascotTaps& m, const Theme& theme) {
    // Has to run before any drawing: it may end the burst, and only a returned alpha means that
    // m.burst still holds the particles used below.
    const auto alpha = step_ink_burst(m, tk.time(), theme.reduce_motion);
    if (!alpha) return;
    ImDrawList* dl = ImGui::GetCurrentContext() ? ImGui::GetForegroundDrawList() : nullptr;
    const Painter p(dl, tk.pixels_per_point(), 1.0f, tk.shape_log);
    const Rect s = tk.screen_rect();
    p.push_clip({{round_to_32nd(s.min.x), round_to_32nd(s.min.y)},
                 {round_to_32nd(s.max.x), round_to_32nd(s.max.y)}},
                false);
    const Rgba c = at_alpha(theme.text_muted, *alpha);
    for (const InkParticle& q : m.burst->particles) p.disc({q.x, q.y}, q.radius, c);
    p.pop_clip();
    tk.request_repaint();
}

}  // namespace tavro::ui
