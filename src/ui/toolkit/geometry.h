#pragma once
// Points and rectangles in toolkit points, with the few operations layout and painting
// need. ImVec2 is the point type, so values pass to ImGui unchanged.
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tavro::ui {

using Vec2 = ImVec2;

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, float s) {
    return {a.x * s, a.y * s};
}
inline bool operator==(Vec2 a, Vec2 b) {
    return a.x == b.x && a.y == b.y;
}

struct Rect {
    Vec2 min{0, 0}, max{0, 0};

    static Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
    static Rect from_center_size(Vec2 c, Vec2 size) { return {c - size * 0.5f, c + size * 0.5f}; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 size() const { return {width(), height()}; }
    Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
    Rect shrink(float d) const { return expand(-d); }
    Rect translate(Vec2 d) const { return {min + d, max + d}; }
    Rect union_with(const Rect& o) const {
        return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
                {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
    }
    Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    bool is_positive() const { return max.x > min.x && max.y > min.y; }
    bool operator==(const Rect& o) const {
        return min.x == o.min.x && min.y == o.min.y && max.x == o.max.x && max.y == o.max.y;
    }
};

// Rounds to a multiple of 1/32 point, as rectangles handed to clip and layout are.
inline float round_to_32nd(float v) {
    return std::round(v * 32.0f) / 32.0f;
}

// Corner radii in points, each a whole number 0..255 (rounded half away from zero).
struct Rounding {
    float nw = 0, ne = 0, sw = 0, se = 0;
    static Rounding same(float r) { return {r, r, r, r}; }
    bool operator==(const Rounding&) const = default;
};
inline float whole_radius(float r) {
    if (!(r > 0)) return 0;
    return std::min(std::round(r), 255.0f);
}

}  // namespace tavro::ui
