#pragma once
// The mascot as a fixed silhouette on a 64 x 64 canvas (a dome head with two eye holes
// and five tentacles): the outlines for the rail's logo, an anti-aliased alpha mask
// for the notification card, and the easter egg of five quick taps that sprays a burst
// of ink across the window.
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/geometry.h"
#include "ui/painter.h"

namespace tavro::ui {

struct Theme;
class Toolkit;

inline constexpr float kMascotArmHalfWidth = 3.1f;

// Fresh point lists in canvas units on every call.
std::vector<Vec2> mascot_head_outline();               // 29 points, closed
std::vector<std::vector<Vec2>> mascot_eye_outlines();  // 2 x 24 points, closed
std::vector<std::vector<Vec2>> mascot_arm_outlines();  // 5 open polylines

// N x N coverage bytes, row-major: 0 transparent, 255 fully covered (16 samples a
// pixel).
std::vector<std::uint8_t> rasterize_mascot_mask(unsigned n);

struct InkParticle {
    float x = 0, y = 0;    // points
    float vx = 0, vy = 0;  // points per second
    float radius = 0;
};

struct InkBurst {
    std::vector<InkParticle> particles;
    float age = 0;  // seconds
};

// The tap record of the mascot and its burst (fields of the application object).
struct MascotTaps {
    std::vector<double> taps;  // GUI times of recent taps
    std::optional<InkBurst> burst;
    double burst_last = 0;  // GUI time of the burst's last update
};

// One tap at GUI time `now`. Returns true when it was the fifth within 2 s: a burst
// started (the caller shows the toast "Tulpo: Out of ink, that's all I've got!").
bool mascot_tap(MascotTaps& m, double now);

// The 70 particles of a burst started at `now` (the same `now` gives the same burst).
InkBurst make_ink_burst(double now);

// The burst's update for this frame: age and motion, its end after 2.2 s (at once with
// reduced motion). Returns the alpha to draw it with, or none when it ended.
std::optional<std::uint8_t> step_ink_burst(MascotTaps& m, double now, bool reduce_motion);

// Updates and, while it lasts, draws the burst on a foreground layer over the whole
// window, asking for the next frame.
void ink_burst_frame(Toolkit& tk, MascotTaps& m, const Theme& theme);

}  // namespace tavro::ui
