#pragma once
// Tulpo, the octopus mascot, painted from code: a rectangle, a mood and the GUI time
// become a few dozen discs, polygons and strokes. A time of exactly 0 gives a still
// figure (callers pass 0 when motion is reduced). The painter does not clip to the
// rectangle: some moods reach well beyond it.
#include <cstdint>
#include <span>
#include <vector>

#include "ui/toolkit/color.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/painter.h"

namespace tavro::ui {

enum class MascotMood : std::uint8_t { Small, Showcase, Reaching, Watching, Alert, Idle, Wobble };
inline constexpr std::uint8_t kNoMascot = 255;  // records with an optional mood

// `bg` is the background behind the figure (Theme.bg), `muted` Theme.text_muted.
void draw_mascot(const Painter& p, const Rect& rect, MascotMood mood, Rgba bg, Rgba muted,
                 double t);

// A polyline as a row of tapering ink dots (from half the width to a quarter), with a
// highlight in every fifth dot; dotted trails leave gaps of six dots and no end dot.
void ink_trail(const Painter& p, std::span<const Vec2> points, float width, Rgba color,
               bool dotted);

// Points i = start .. end-1 at angles i / n x 2 pi on the ellipse (offset and radii in
// units of `size`) around `center`.
std::vector<Vec2> ellipse_points(int start, int end, int n, Vec2 center, float size, float x_offset,
                                 float x_radius, float y_offset, float y_radius);

}  // namespace tavro::ui
