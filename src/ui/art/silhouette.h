#pragma once
// The mascot as a fixed silhouette on a 64 x 64 canvas (a dome head with two eye holes
// and five tentacles): the outlines for the rail's logo, an anti-aliased alpha mask
// for the notification card, and the burst of ink that five quick taps spray across
// the window.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/records.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/painter.h"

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

// The tap record and its burst are the application core's (app/records.h): the core
// counts the taps and starts the burst; the window moves and draws it.
using app::InkBurst;
using app::InkParticle;
using app::MascotTaps;

// The burst's update for this frame: age and motion, its end after 2.2 s (at once with
// reduced motion). Returns the alpha to draw it with, or none when it ended.
std::optional<std::uint8_t> step_ink_burst(MascotTaps& m, double now, bool reduce_motion);

// Updates and, while it lasts, draws the burst on a foreground layer over the whole
// window, asking for the next frame.
void ink_burst_frame(Toolkit& tk, MascotTaps& m, const Theme& theme);

}  // namespace tavro::ui
