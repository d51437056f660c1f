// Icon drawings in grid units, mapped onto the painter at the asked size.
#include "ui/art/icons.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace tavro::ui {

namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// Maps grid units onto the painter and adds the primitives of the table.
class Pen {
  public:
    // The stroke width comes from the size in points and is not scaled by s_ again. The painter is
    // held by reference, so a Pen must not outlive it.
    Pen(const Painter& p, float cx, float cy, float size, Rgba c)
        : p_(p), cx_(cx), cy_(cy), s_(size / 24.0f), stroke_{icon_stroke_width(size), c}, c_(c) {}

    // Grid point (12, 12) lands on (cx, cy). At size 48 one grid unit is 2 points, so (3, 12)
    // lands 18 points to the left of the centre. The y axis is not flipped: larger grid values are
    // lower in the drawing.
    Vec2 at(Vec2 g) const { return {cx_ + (g.x - 12.0f) * s_, cy_ + (g.y - 12.0f) * s_}; }
    std::vector<Vec2> map(std::initializer_list<Vec2> pts) const {
        std::vector<Vec2> out;
        for (Vec2 g : pts) out.push_back(at(g));
        return out;
    }
    std::vector<Vec2> map(const std::vector<Vec2>& pts) const {
        std::vector<Vec2> out;
        for (Vec2 g : pts) out.push_back(at(g));
        return out;
    }
    void line(Vec2 a, Vec2 b) const { p_.line(at(a), at(b), stroke_); }
    void polyline(std::initializer_list<Vec2> pts) const { p_.polyline(map(pts), stroke_); }
    void polyline(const std::vector<Vec2>& pts) const { p_.polyline(map(pts), stroke_); }
    void polygon(std::initializer_list<Vec2> pts) const { p_.polygon(map(pts), stroke_); }
    void polygon(const std::vector<Vec2>& pts) const { p_.polygon(map(pts), stroke_); }
    void fill(std::initializer_list<Vec2> pts) const { p_.fill(map(pts), c_); }
    void circle(Vec2 c, float r) const { p_.circle(at(c), r * s_, stroke_); }
    void dot(Vec2 c, float r) const { p_.disc(at(c), r * s_, c_); }
    void rect(Vec2 a, Vec2 b, float k) const {
        // The radius is rounded to whole points after scaling, so corners change in steps: 2.5
        // grid units give 3 points at size 24 and 2 points at size 16.
        const float r = std::clamp(std::round(k * s_), 0.0f, 255.0f);
        p_.rect({at(a), at(b)}, Rounding::same(r), kTransparent, stroke_, StrokeKind::Middle);
    }

  private:
    const Painter& p_;
    float cx_, cy_, s_;
    Stroke stroke_;
    Rgba c_;
};

// Points on an ellipse from a0 to a1 degrees, `steps` steps (steps + 1 points).
std::vector<Vec2> arc(Vec2 c, float rx, float ry, float a0, float a1, int steps) {
    // Angle 0 is to the right and 90 is at the bottom, because y grows downwards. A full turn
    // repeats its first point at the end, so even an open polyline closes. `steps` divides the
    // span and must be above zero.
    std::vector<Vec2> out;
    for (int i = 0; i <= steps; ++i) {
        const float a = (a0 + (a1 - a0) * static_cast<float>(i) / steps) * kDeg;
        out.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
    }
    return out;
}

// Eight spokes, 45 degrees apart, around the grid centre; both radii are in grid units.
void rays(const Pen& pen, float inner, float outer) {
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * 45.0f * kDeg;
        pen.line({12 + inner * std::cos(a), 12 + inner * std::sin(a)},
                 {12 + outer * std::cos(a), 12 + outer * std::sin(a)});
    }
}

void eye(const Pen& pen) {
    // Each lid is a parabola sampled at 17 points from x = 2.5 to 21.5. There u runs from -1 to 1,
    // so both lids meet at y = 12 in the corners and are 6 units away from it in the middle, at y
    // = 6 and y = 18.
    std::vector<Vec2> upper, lower;
    for (int i = 0; i <= 16; ++i) {
        const float x = 2.5f + 1.1875f * static_cast<float>(i);
        const float u = (x - 12.0f) / 9.5f;
        upper.push_back({x, 12.0f - 6.0f * (1.0f - u * u)});
        lower.push_back({x, 12.0f + 6.0f * (1.0f - u * u)});
    }
    pen.polyline(upper);
    pen.polyline(lower);
    pen.circle({12, 12}, 3);
}

// The page with its cut corner, then the fold. File and FileText share it, so a change here shows
// in both.
void file(const Pen& pen) {
    pen.polygon({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
    pen.polyline({{14, 3}, {14, 8}, {19, 8}});
}

// The six outline points are repeated in the fill of PinFilled; change both together or the filled
// shape no longer matches its edge.
void pin(const Pen& pen) {
    pen.polygon({{9, 4}, {15, 4}, {15, 10}, {18, 14}, {6, 14}, {9, 10}});
    pen.line({7, 4}, {17, 4});
    pen.line({12, 14}, {12, 21});
}

float dist(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Kept samples rotated so the list starts after its first gap wider than 2 units.
void rotate_after_gap(std::vector<Vec2>& v) {
    const std::size_t n = v.size();
    // The samples come in angular order, but a kept run may straddle index 0 and so be split
    // between the end and the start of the list. The modulo compares the last sample with the
    // first as well; a gap found there rotates by zero and leaves the list as it is. Neighbouring
    // samples of the moon's circles are under 0.9 units apart, so only a real gap exceeds 2. An
    // empty list skips the loop, and with it the modulo by zero.
    for (std::size_t i = 0; i < n; ++i)
        if (dist(v[i], v[(i + 1) % n]) > 2.0f) {
            std::rotate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>((i + 1) % n), v.end());
            return;
        }
}

}  // namespace

float icon_stroke_width(float size) {
    // The floor takes over below about 14 points, so small icons keep a visible line; at size 24
    // the width is 2.04.
    return std::max(size * 0.085f, 1.2f);
}

std::vector<Vec2> moon_outline() {
    // The crescent is circle a with circle b cut out of it. It is bounded by the part of a that
    // lies outside b and the part of b that lies inside a.
    const Vec2 ca{11, 12.5f}, cb{16, 8.5f};
    const float ra = 8.5f, rb = 7.0f;
    std::vector<Vec2> a, b;
    // 64 steps of 5.625 degrees make one full turn. With these circles, a keeps 45 samples (k = 3
    // to 47) and b keeps 28 (k = 12 to 39), 73 in all.
    for (int k = 0; k < 64; ++k) {
        const float t = static_cast<float>(k) * 5.625f * kDeg;
        const Vec2 pa{ca.x + ra * std::cos(t), ca.y + ra * std::sin(t)};
        const Vec2 pb{cb.x + rb * std::cos(t), cb.y + rb * std::sin(t)};
        if (dist(pa, cb) >= rb) a.push_back(pa);
        if (dist(pb, ca) <= ra) b.push_back(pb);
    }
    rotate_after_gap(a);
    rotate_after_gap(b);
    // Both arcs run in the same angular direction, so joining them as they are could send the
    // outline across the moon. Here a ends near (10.2, 4.0), close to b's last point (10.6, 4.1)
    // and far from its first (18.7, 15.0), so b is reversed and the outline carries on along the
    // inner edge.
    if (!a.empty() && !b.empty() && dist(a.back(), b.back()) < dist(a.back(), b.front()))
        std::reverse(b.begin(), b.end());
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void paint_line_icon(std::uint8_t icon, const Painter& p, float cx, float cy, float size, Rgba c) {
    // This also stops kNoIcon, so the cast below only sees values of the enum. kIconCount has to
    // grow with the enum, or an added icon is never drawn.
    if (icon >= kIconCount) return;
    // The negated comparisons also turn away a size that is NaN, which `size <= 0` would let
    // through. As the width has a floor of 1.2, it is the second test that stops zero and negative
    // sizes.
    if (!(icon_stroke_width(size) > 0) || !(size > 0)) return;
    // Only an all-zero colour is skipped; one with zero alpha but a nonzero channel still goes to
    // the painter.
    if (c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0) return;
    const Pen pen(p, cx, cy, size, c);
    switch (static_cast<Icon>(icon)) {
        case Icon::Search:
            pen.circle({10.5f, 10.5f}, 6.5f);
            pen.line({15.3f, 15.3f}, {20.5f, 20.5f});
            break;
        case Icon::Folder:
            pen.polygon({{3, 6.5f}, {9.5f, 6.5f}, {11.5f, 9}, {21, 9}, {21, 19}, {3, 19}});
            break;
        case Icon::File:
            file(pen);
            break;
        case Icon::FileText:
            file(pen);
            pen.line({9, 13}, {16, 13});
            pen.line({9, 16.5f}, {16, 16.5f});
            break;
        case Icon::Image:
            pen.rect({3, 5}, {21, 19}, 2.5f);
            pen.circle({8.5f, 10}, 1.8f);
            pen.polyline({{3.5f, 17}, {9, 12.5f}, {13, 16}, {16, 13.5f}, {20.5f, 17.5f}});
            break;
        case Icon::Archive:
            pen.rect({3, 4}, {21, 9}, 1.5f);
            // Open at the top, because the lower edge of the lid at y = 9 already closes the box.
            pen.polyline({{4.5f, 9}, {4.5f, 20}, {19.5f, 20}, {19.5f, 9}});
            pen.line({10, 13}, {14, 13});
            break;
        case Icon::Video:
            pen.rect({3, 5}, {21, 19}, 3);
            pen.polygon({{10, 9}, {16, 12}, {10, 15}});
            break;
        case Icon::Code:
            pen.polyline({{8.5f, 7}, {3.5f, 12}, {8.5f, 17}});
            pen.polyline({{15.5f, 7}, {20.5f, 12}, {15.5f, 17}});
            pen.line({13.5f, 5.5f}, {10.5f, 18.5f});
            break;
        case Icon::Database:
            // The top is a whole ellipse. The two lower arcs run from 0 to 180 degrees, through
            // the bottom, so only the front half of each rim shows; their ends meet the side lines
            // at x = 4 and x = 20.
            pen.polyline(arc({12, 6}, 8, 3.2f, 0, 360, 20));
            pen.line({4, 6}, {4, 18});
            pen.line({20, 6}, {20, 18});
            pen.polyline(arc({12, 18}, 8, 4, 0, 180, 20));
            pen.polyline(arc({12, 12}, 8, 4, 0, 180, 20));
            break;
        case Icon::Shield:
            pen.polygon({{12, 3}, {19.5f, 6}, {19.5f, 12}, {12, 21}, {4.5f, 12}, {4.5f, 6}});
            pen.polyline({{8.7f, 12}, {11.2f, 14.5f}, {15.5f, 9.5f}});
            break;
        case Icon::Drive:
            pen.rect({3, 8}, {21, 17}, 3);
            pen.line({6.5f, 12.5f}, {11, 12.5f});
            pen.dot({17, 12.5f}, 1.1f);
            break;
        case Icon::Clock:
            pen.circle({12, 12}, 9);
            pen.polyline({{12, 6.5f}, {12, 12}, {16, 14.3f}});
            break;
        case Icon::Gear:
            pen.circle({12, 12}, 3.2f);
            pen.circle({12, 12}, 7);
            // The spokes start on the circle of radius 7 and so read as teeth. The sun's rays
            // start at 7 around a circle of 4.2, which leaves a gap.
            rays(pen, 7, 10);
            break;
        case Icon::Download:
            pen.line({12, 4}, {12, 15});
            pen.polyline({{7, 10.5f}, {12, 15.5f}, {17, 10.5f}});
            pen.polyline({{4.5f, 17}, {4.5f, 20}, {19.5f, 20}, {19.5f, 17}});
            break;
        case Icon::Check:
            pen.polyline({{5, 12.5f}, {10, 17.5f}, {19, 7}});
            break;
        case Icon::Warning:
            pen.polygon({{12, 3.5f}, {21.5f, 20}, {2.5f, 20}});
            pen.line({12, 10}, {12, 14.5f});
            pen.dot({12, 17.2f}, 1);
            break;
        case Icon::Info:
            pen.circle({12, 12}, 9);
            pen.line({12, 11}, {12, 16.5f});
            pen.dot({12, 7.8f}, 1);
            break;
        case Icon::AngleLeft:
            pen.polyline({{15, 5}, {8, 12}, {15, 19}});
            break;
        case Icon::AngleRight:
            pen.polyline({{9, 5}, {16, 12}, {9, 19}});
            break;
        case Icon::AngleDown:
            pen.polyline({{5, 9}, {12, 16}, {19, 9}});
            break;
        case Icon::AngleUp:
            pen.polyline({{5, 15}, {12, 8}, {19, 15}});
            break;
        case Icon::Menu:
            pen.line({4, 7}, {20, 7});
            pen.line({4, 12}, {20, 12});
            pen.line({4, 17}, {20, 17});
            break;
        case Icon::Sun:
            pen.circle({12, 12}, 4.2f);
            rays(pen, 7, 9.6f);
            break;
        case Icon::Moon:
            // The polygon call supplies the closing edge, from the end of the inner arc back to
            // the start of the outer one.
            pen.polygon(moon_outline());
            break;
        case Icon::Cross:
            pen.line({6, 6}, {18, 18});
            pen.line({18, 6}, {6, 18});
            break;
        case Icon::History: {
            // The sweep covers 315 degrees and leaves a 45 degree opening at the upper right. The
            // arrow head is placed relative to the arc's first point, about (18.5, 7.3), so it
            // follows when the start angle changes.
            const auto a = arc({12, 12}, 8, 8, -36, 279, 20);
            const Vec2 s = a.front();
            pen.polyline(a);
            pen.polyline({{s.x + 0.5f, s.y - 5}, s, {s.x - 5.2f, s.y - 0.8f}});
            pen.polyline({{12, 8.5f}, {12, 12.5f}, {15, 14}});
            break;
        }
        case Icon::Plus:
            pen.line({12, 5}, {12, 19});
            pen.line({5, 12}, {19, 12});
            break;
        case Icon::Minus:
            pen.line({5, 12}, {19, 12});
            break;
        case Icon::Layers:
            pen.polygon({{12, 4}, {21, 9}, {12, 14}, {3, 9}});
            pen.polyline({{3, 13}, {12, 18}, {21, 13}});
            break;
        case Icon::Pause:
            pen.line({8, 5}, {8, 19});
            pen.line({16, 5}, {16, 19});
            break;
        case Icon::Play:
            pen.polygon({{7, 4.5f}, {20, 12}, {7, 19.5f}});
            break;
        case Icon::House:
            pen.polygon({{3.5f, 11}, {12, 3.8f}, {20.5f, 11}});
            // The walls start at y = 9.4, just under the slope of the roof, which is at about 9.05
            // there.
            pen.polyline({{5.8f, 9.4f}, {5.8f, 20}, {18.2f, 20}, {18.2f, 9.4f}});
            pen.polyline({{10, 20}, {10, 14}, {14, 14}, {14, 20}});
            break;
        case Icon::Monitor:
            pen.rect({3, 4.5f}, {21, 16}, 2);
            pen.line({12, 16}, {12, 20});
            pen.line({8, 20}, {16, 20});
            break;
        case Icon::Sliders:
            pen.line({4, 7}, {20, 7});
            pen.line({4, 17}, {20, 17});
            pen.circle({9, 7}, 2.4f);
            pen.circle({15, 17}, 2.4f);
            break;
        case Icon::Eye:
            eye(pen);
            break;
        case Icon::EyeOff:
            eye(pen);
            pen.line({4, 20}, {20, 4});
            break;
        case Icon::Refresh: {
            // As in History, but the opening is 72 degrees and the arrow head hangs on the arc's
            // last point, about (17.7, 6.3), with its offsets mirrored left to right.
            const auto a = arc({12, 12}, 8, 8, 27, 315, 20);
            const Vec2 e = a.back();
            pen.polyline(a);
            pen.polyline({{e.x - 0.5f, e.y - 5}, e, {e.x + 5.2f, e.y - 0.8f}});
            break;
        }
        case Icon::Copy:
            pen.rect({8.5f, 8.5f}, {20, 20}, 2);
            // Only the visible edges of the rear sheet are drawn, since the front sheet is not
            // filled and would hide nothing. Both ends stop on the front sheet's edges, at (15.5,
            // 8.5) and (8.5, 15.5).
            pen.polyline(
                {{15.5f, 8.5f}, {15.5f, 5.5f}, {5.5f, 5.5f}, {5.5f, 15.5f}, {8.5f, 15.5f}});
            break;
        case Icon::Send:
            pen.polygon({{3.5f, 11.5f}, {20.5f, 4}, {14, 20}, {11, 13}});
            pen.line({11, 13}, {20.5f, 4});
            break;
        case Icon::Drop: {
            // The tip is both the first and the last point, which closes the open polyline.
            // Between them the arc runs 252 degrees from the upper right, through the bottom, to
            // the upper left, and the joins to the tip form the straight sides.
            std::vector<Vec2> pts{{12, 3.5f}};
            const auto a = arc({12, 14.5f}, 6.2f, 6.2f, -36, 216, 20);
            pts.insert(pts.end(), a.begin(), a.end());
            pts.push_back({12, 3.5f});
            pen.polyline(pts);
            break;
        }
        case Icon::Link:
            pen.line({10, 14}, {14, 10});
            pen.polyline(
                {{8.5f, 12}, {6, 14.5f}, {6, 17.5f}, {8.5f, 19}, {11, 18.5f}, {13, 16.5f}});
            // The first loop turned half a circle about the centre: each (x, y) becomes (24 - x,
            // 24 - y), as (8.5, 12) becomes (15.5, 12). Edit the two together to keep the
            // symmetry.
            pen.polyline({{15.5f, 12}, {18, 9.5f}, {18, 6.5f}, {15.5f, 5}, {13, 5.5f}, {11, 7.5f}});
            break;
        case Icon::ChatBubble:
            pen.polygon({{4, 5}, {20, 5}, {20, 16}, {11, 16}, {6.5f, 20}, {6.5f, 16}, {4, 16}});
            break;
        case Icon::Pin:
            pin(pen);
            break;
        case Icon::PinFilled:
            // The fill goes down first and the strokes of the plain pin on top, so both variants
            // have the same outer size.
            pen.fill({{9, 4}, {15, 4}, {15, 10}, {18, 14}, {6, 14}, {9, 10}});
            pin(pen);
            break;
    }
}

}  // namespace tavro::ui
