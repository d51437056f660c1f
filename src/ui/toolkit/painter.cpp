// Draw-list output of the painter: straight colours, inside and outside strokes, ear
// clipping with an anti-aliasing fringe of one pixel, and ring meshes for shadows.
#include "ui/toolkit/painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

namespace tavro::ui {

namespace {

// Shoelace sum, in double so that large coordinates do not swamp a small area. The square (0,0),
// (2,0), (2,2), (0,2) sums to 8 and returns 4, positive because it runs clockwise on screen.
float signed_area(std::span<const Vec2> p) {
    double a = 0;
    for (std::size_t i = 0, n = p.size(); i < n; ++i) {
        const Vec2& u = p[i];
        const Vec2& v = p[(i + 1) % n];
        a += static_cast<double>(u.x) * v.y - static_cast<double>(v.x) * u.y;
    }
    return static_cast<float>(a * 0.5);
}

// Twice the signed area of the triangle o, a, b: positive when the turn is clockwise on screen,
// zero when the three lie on a line.
float cross(Vec2 o, Vec2 a, Vec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Clockwise on screen (y down) means a positive signed area here.
bool is_convex(std::span<const Vec2> p) {
    const std::size_t n = p.size();
    if (n < 4) return true;
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float c = cross(p[i], p[(i + 1) % n], p[(i + 2) % n]);
        // A nearly straight corner has no reliable turn direction, so it does not count against
        // convexity.
        if (std::fabs(c) < 1e-6f) continue;
        const int s = c > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// Zero radii are passed over because corner_flags() turns those corners off: 4, 4, 0, 4 counts as
// the same, 4, 8, 0, 0 does not.
bool same_radii(const Rounding& r) {
    float v = 0;
    for (float x : {r.nw, r.ne, r.sw, r.se}) {
        if (x <= 0) continue;
        if (v > 0 && x != v) return false;
        v = x;
    }
    return true;
}

// ImGui corner flags for a rounding whose non-zero radii are all equal.
ImDrawFlags corner_flags(const Rounding& r) {
    ImDrawFlags f = 0;
    if (r.nw > 0) f |= ImDrawFlags_RoundCornersTopLeft;
    if (r.ne > 0) f |= ImDrawFlags_RoundCornersTopRight;
    if (r.sw > 0) f |= ImDrawFlags_RoundCornersBottomLeft;
    if (r.se > 0) f |= ImDrawFlags_RoundCornersBottomRight;
    // ImGui reads a flag value of 0 as all corners rounded, so "none" has to be said outright.
    return f == 0 ? ImDrawFlags_RoundCornersNone : f;
}

float max_radius(const Rounding& r) {
    return std::max(std::max(r.nw, r.ne), std::max(r.sw, r.se));
}

// Radii held to what fits the rectangle.
Rounding fit(const Rounding& r, const Rect& rect) {
    // Half the shorter side, so two arcs on one side meet at most: radius 8 in a 10 by 30
    // rectangle becomes 5. The floor at zero also keeps the clamp bounds in order for an inverted
    // rectangle.
    const float lim = std::max(0.0f, std::min(rect.width(), rect.height()) * 0.5f);
    return {std::clamp(r.nw, 0.0f, lim), std::clamp(r.ne, 0.0f, lim), std::clamp(r.sw, 0.0f, lim),
            std::clamp(r.se, 0.0f, lim)};
}

// A square corner stays square whatever `d` is. Others follow the moved edge and stop at zero:
// with d = -2, radius 6 becomes 4 and radius 1 becomes 0.
Rounding grow(const Rounding& r, float d) {
    auto g = [d](float x) { return x > 0 ? std::max(x + d, 0.0f) : 0.0f; };
    return {g(r.nw), g(r.ne), g(r.sw), g(r.se)};
}

}  // namespace

// Points per quarter circle, both ends included, chosen so that the chords stay within a quarter
// pixel of the arc until the cap of 24 is reached. Radius 8 at one pixel per point gives err
// 0.03125, a step of about 0.25 radians, seven chords and so 8 points.
int corner_segments(float radius, float pixels_per_point) {
    const float rpx = radius * std::max(pixels_per_point, 0.1f);
    // Half a pixel or less, and NaN, gives 1, which rounded_rect_points() takes as a corner of a
    // single point.
    if (!(rpx > 0.5f)) return 1;
    const float err = std::min(0.25f / rpx, 1.0f);
    const float step = std::acos(1.0f - err);
    const int n = static_cast<int>(std::ceil(std::numbers::pi_v<float> * 0.5f / step)) + 1;
    return std::clamp(n, 2, 24);
}

// Appends to `out` without clearing it. The corners go nw, ne, se, sw, clockwise on screen, which
// is the direction ImGui's fill expects.
void rounded_rect_points(const Rect& r, Rounding rounding, int per_corner, std::vector<Vec2>& out) {
    const Rounding k = fit(rounding, r);
    struct Corner {
        float radius;
        Vec2 centre;
        float a0;
    };
    const float pi = std::numbers::pi_v<float>;
    // a0 is where each arc starts. With y down, the nw arc runs from pi (left) to 1.5 pi (top),
    // where the top edge takes over.
    const Corner corners[4] = {
        {k.nw, {r.min.x + k.nw, r.min.y + k.nw}, pi},
        {k.ne, {r.max.x - k.ne, r.min.y + k.ne}, pi * 1.5f},
        {k.se, {r.max.x - k.se, r.max.y - k.se}, 0.0f},
        {k.sw, {r.min.x + k.sw, r.max.y - k.sw}, pi * 0.5f},
    };
    for (const Corner& c : corners) {
        // With a zero radius the centre is the corner itself. The test on per_corner also keeps
        // the division by per_corner - 1 below from being by zero.
        if (c.radius <= 0 || per_corner < 2) {
            out.push_back(c.centre);
            continue;
        }
        for (int i = 0; i < per_corner; ++i) {
            const float a = c.a0 + (pi * 0.5f) * static_cast<float>(i) / (per_corner - 1);
            out.push_back(
                {c.centre.x + std::cos(a) * c.radius, c.centre.y + std::sin(a) * c.radius});
        }
    }
}

// Ear clipping: cuts off one convex corner that holds no other vertex, then repeats on the rest.
// The result lists three indices per triangle into `pts` as given, whichever way the outline runs.
// A simple outline of n points without flat corners yields n - 2 triangles.
std::vector<std::uint32_t> triangulate(std::span<const Vec2> pts) {
    std::vector<std::uint32_t> tris;
    const std::size_t n = pts.size();
    if (n < 3) return tris;
    std::vector<std::uint32_t> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<std::uint32_t>(i);
    // Only the index list is turned round. From here a convex corner has a positive cross product.
    if (signed_area(pts) < 0) std::reverse(idx.begin(), idx.end());
    // Points on an edge count as inside, so a vertex that touches a candidate ear blocks it.
    auto inside = [](Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
        return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
    };
    std::size_t guard = 0;
    // Each pass removes one vertex or leaves the loop; `guard` is a second bound on the work.
    while (idx.size() > 3 && guard < n * n) {
        bool clipped = false;
        const std::size_t m = idx.size();
        for (std::size_t i = 0; i < m; ++i) {
            const std::uint32_t ia = idx[(i + m - 1) % m], ib = idx[i], ic = idx[(i + 1) % m];
            const Vec2 a = pts[ia], b = pts[ib], c = pts[ic];
            if (cross(a, b, c) <= 0) continue;  // reflex or flat: not an ear
            bool ear = true;
            for (std::size_t j = 0; j < m && ear; ++j) {
                const std::uint32_t ij = idx[j];
                if (ij == ia || ij == ib || ij == ic) continue;
                if (inside(pts[ij], a, b, c)) ear = false;
            }
            if (!ear) continue;
            tris.insert(tris.end(), {ia, ib, ic});
            // The neighbours of the cut corner have changed, so the search starts again from the
            // first vertex.
            idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) {
            // Degenerate or self-touching: drop a flat vertex, else give up on the rest.
            bool dropped = false;
            // A flat vertex encloses no area with its neighbours, so removing it loses nothing and
            // may let clipping go on.
            for (std::size_t i = 0; i < idx.size(); ++i) {
                const std::size_t mm = idx.size();
                if (std::fabs(cross(pts[idx[(i + mm - 1) % mm]], pts[idx[i]],
                                    pts[idx[(i + 1) % mm]])) < 1e-6f) {
                    idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
                    dropped = true;
                    break;
                }
            }
            if (!dropped) break;
        }
        ++guard;
    }
    // The last three need the same test as an ear. After giving up, more than three indices remain
    // and nothing is added.
    if (idx.size() == 3 && cross(pts[idx[0]], pts[idx[1]], pts[idx[2]]) > 0)
        tris.insert(tris.end(), {idx[0], idx[1], idx[2]});
    return tris;
}

// Either pointer may be null: without a draw list nothing is drawn, without a log nothing is
// recorded. The scale must end up positive because mesh_fill() and text() divide by it.
Painter::Painter(ImDrawList* dl, float pixels_per_point, float opacity, ShapeLog* log)
    : dl_(dl),
      ppp_(pixels_per_point > 0 ? pixels_per_point : 1.0f),
      opacity_(std::clamp(opacity, 0.0f, 1.0f)),
      log_(log) {}

// The new opacity replaces the current one and is not multiplied with it. Draw list and log are
// shared with this painter.
Painter Painter::with_opacity(float opacity) const {
    return Painter(dl_, ppp_, opacity, log_);
}

void Painter::record(Shape s) const {
    if (log_) log_->push_back(std::move(s));
}

void Painter::line(Vec2 a, Vec2 b, Stroke s) const {
    // Logged before the tests for visibility, so the log also holds shapes that draw nothing, with
    // their colours before opacity is applied. The other shape methods do the same.
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Line;
        sh.points = {a, b};
        sh.stroke = s;
        record(std::move(sh));
    }
    // Written as a negated comparison so that a NaN width is turned away as well.
    if (!dl_ || !(s.width > 0)) return;
    const auto col = to_imgui(s.color, opacity_);
    // The top byte of the packed colour is its alpha; at zero there is nothing to draw.
    if (col >> 24) dl_->AddLine(a, b, col, s.width);
}

void Painter::path(std::span<const Vec2> pts, Stroke s, bool closed) const {
    if (log_) {
        Shape sh;
        sh.kind = closed ? Shape::Kind::Polygon : Shape::Kind::Polyline;
        sh.points.assign(pts.begin(), pts.end());
        sh.stroke = s;
        record(std::move(sh));
    }
    if (!dl_ || !(s.width > 0) || pts.size() < 2) return;
    const auto col = to_imgui(s.color, opacity_);
    if (col >> 24)
        dl_->AddPolyline(pts.data(), static_cast<int>(pts.size()), col,
                         closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
}

// Convex outlines go to ImGui's own fill, which cannot handle concave ones; those are cut into
// triangles by mesh_fill(). The outline may run either way.
void Painter::fill(std::span<const Vec2> pts, Rgba c) const {
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Fill;
        sh.points.assign(pts.begin(), pts.end());
        sh.fill = c;
        record(std::move(sh));
    }
    if (!dl_ || pts.size() < 3) return;
    const auto col = to_imgui(c, opacity_);
    if (!(col >> 24)) return;
    if (is_convex(pts)) {
        // ImGui's fringe wants clockwise (on screen) outlines.
        if (signed_area(pts) >= 0) {
            dl_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), col);
        } else {
            std::vector<Vec2> rev(pts.rbegin(), pts.rend());
            dl_->AddConvexPolyFilled(rev.data(), static_cast<int>(rev.size()), col);
        }
        return;
    }
    mesh_fill(pts, col);
}

// Writes two vertices per outline point, one inside in full colour and one outside with zero
// alpha. The triangles use the inner ones, and a strip of quads between the two sets fades the
// edge.
void Painter::mesh_fill(std::span<const Vec2> in, std::uint32_t col) const {
    std::vector<Vec2> pts(in.begin(), in.end());
    // The normals below point outward only for a clockwise outline, so the copy is turned round
    // before it is triangulated, and the indices match it.
    if (signed_area(pts) < 0) std::reverse(pts.begin(), pts.end());
    const auto tris = triangulate(pts);
    if (tris.empty()) return;
    const std::size_t n = pts.size();
    const float aa = 1.0f / ppp_;  // one pixel of fringe
    // Outward vertex normals (miter), as for ImGui's convex fill.
    std::vector<Vec2> normal(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto edge_n = [&](std::size_t a, std::size_t b) {
            Vec2 d = pts[b] - pts[a];
            const float len = std::sqrt(d.x * d.x + d.y * d.y);
            if (len > 0) d = d * (1.0f / len);
            // For the top edge of a clockwise shape, direction (1, 0) gives (0, -1), which is up
            // and outward.
            return Vec2{d.y, -d.x};
        };
        const Vec2 n0 = edge_n((i + n - 1) % n, i), n1 = edge_n(i, (i + 1) % n);
        Vec2 m = (n0 + n1) * 0.5f;
        float d2 = m.x * m.x + m.y * m.y;
        // Dividing by the squared length stretches the average so that it reaches one unit beyond
        // both edges. At a right angle, (0, -1) and (1, 0) average to (0.5, -0.5) with d2 = 0.5,
        // which gives (1, -1). The cap keeps sharp spikes to a length of ten at most, and a
        // near-zero average is left unscaled.
        if (d2 > 1e-6f) m = m * std::min(1.0f / d2, 100.0f);
        normal[i] = m;
    }
    const ImVec2 uv = dl_->_Data->TexUvWhitePixel;
    const std::uint32_t transparent = col & 0x00FFFFFFu;
    // The counts must match exactly what is written below: the triangle indices plus six per edge,
    // and two vertices per point. A concave outline of four points needs 6 + 24 indices and 8
    // vertices.
    dl_->PrimReserve(static_cast<int>(tris.size() + n * 6), static_cast<int>(n * 2));
    // Read after PrimReserve, which may start a new vertex offset and set this index back to 0,
    // and before the vertex writes, which advance it.
    const auto base = static_cast<ImDrawIdx>(dl_->_VtxCurrentIdx);
    for (std::size_t i = 0; i < n; ++i) {
        // The pair straddles the outline by half a pixel on each side. Point i has its inner
        // vertex at base + 2i and its outer one right after it, which is why the indices below are
        // doubled.
        dl_->PrimWriteVtx(pts[i] - normal[i] * (aa * 0.5f), uv, col);
        dl_->PrimWriteVtx(pts[i] + normal[i] * (aa * 0.5f), uv, transparent);
    }
    for (std::uint32_t t : tris) dl_->PrimWriteIdx(static_cast<ImDrawIdx>(base + t * 2));
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<ImDrawIdx>(base + i * 2);
        const auto b = static_cast<ImDrawIdx>(base + ((i + 1) % n) * 2);
        // Two triangles join the edge's inner vertices a and b to their outer partners a + 1 and b
        // + 1.
        dl_->PrimWriteIdx(a);
        dl_->PrimWriteIdx(b);
        dl_->PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
        dl_->PrimWriteIdx(a);
        dl_->PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
        dl_->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    }
}

void Painter::circle(Vec2 c, float r, Stroke s) const {
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Circle;
        sh.points = {c};
        sh.radius = r;
        sh.stroke = s;
        record(std::move(sh));
    }
    if (!dl_ || !(s.width > 0) || !(r > 0)) return;
    const auto col = to_imgui(s.color, opacity_);
    // A segment count of 0 lets ImGui choose one from the radius.
    if (col >> 24) dl_->AddCircle(c, r, col, 0, s.width);
}

void Painter::disc(Vec2 c, float r, Rgba color) const {
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Disc;
        sh.points = {c};
        sh.radius = r;
        sh.fill = color;
        record(std::move(sh));
    }
    if (!dl_ || !(r > 0)) return;
    const auto col = to_imgui(color, opacity_);
    if (col >> 24) dl_->AddCircleFilled(c, r, col, 0);
}

// Draws the fill first and the stroke over it, each skipped by itself when it would not show.
// `kind` moves only the stroke; the fill always covers `r`.
void Painter::rect(const Rect& r, Rounding rounding, Rgba fill, Stroke s, StrokeKind kind) const {
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Rect;
        sh.rect = r;
        sh.rounding = rounding;
        sh.fill = fill;
        sh.stroke = s;
        sh.stroke_kind = kind;
        record(std::move(sh));
    }
    if (!dl_) return;
    const auto fcol = to_imgui(fill, opacity_);
    if ((fcol >> 24) && r.is_positive()) {
        const Rounding k = fit(rounding, r);
        if (max_radius(k) <= 0) {
            dl_->AddRectFilled(r.min, r.max, fcol);
        } else if (same_radii(k)) {
            // ImGui takes one radius and a set of corners, so this serves equal radii with some
            // corners square. Radii that differ need the outline built below.
            dl_->AddRectFilled(r.min, r.max, fcol, max_radius(k), corner_flags(k));
        } else {
            std::vector<Vec2> pts;
            rounded_rect_points(r, k, corner_segments(max_radius(k), ppp_), pts);
            dl_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), fcol);
        }
    }
    const auto scol = to_imgui(s.color, opacity_);
    if (!(s.width > 0) || !(scol >> 24)) return;
    // ImGui centres a stroke on its path, so the path moves by half the width. An inside stroke of
    // 2 on an edge at 0 runs at 1 and covers 0 to 2.
    const float d = kind == StrokeKind::Inside    ? -s.width * 0.5f
                    : kind == StrokeKind::Outside ? s.width * 0.5f
                                                  : 0.0f;
    const Rect sr = r.expand(d);
    // An inside stroke wider than the rectangle would turn its path inside out.
    if (sr.width() < 0 || sr.height() < 0) return;
    // The radii follow the moved path so that the curves stay concentric with the fill: radius 6
    // with an inside stroke of 2 gives 5.
    const Rounding k = fit(grow(rounding, d), sr);
    if (same_radii(k)) {
        dl_->PathRect(sr.min, sr.max, max_radius(k), corner_flags(k));
    } else {
        std::vector<Vec2> pts;
        rounded_rect_points(sr, k, corner_segments(max_radius(k), ppp_), pts);
        for (const Vec2& p : pts) dl_->PathLineTo(p);
    }
    // Also empties ImGui's path, so nothing is carried into the next shape.
    dl_->PathStroke(scol, ImDrawFlags_Closed, s.width);
}

// Builds five nested outlines around the moved and spread rectangle, fills the innermost and joins
// each to the next with a band of quads. The fading comes from alpha interpolated between the
// rings, without a texture.
void Painter::shadow(const Rect& r, Rounding rounding, const Shadow& s) const {
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Shadow;
        sh.rect = r;
        sh.rounding = rounding;
        sh.shadow = s;
        record(std::move(sh));
    }
    if (!dl_) return;
    const auto col = to_imgui(s.color, opacity_);
    if (!(col >> 24)) return;
    const Rect base = r.translate(s.offset).expand(s.spread);
    // The blur is split evenly across the edge: with a blur of 8 the rings lie at -4, -2, 0, 2 and
    // 4 points from it.
    const float half = std::max(s.blur, 0.0f) * 0.5f;
    // Rings from the inner solid part to the transparent outer edge; the alpha steps
    // follow a smooth curve so the edge reads as blurred.
    static constexpr float kAt[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    // One factor per entry of kAt. A colour alpha of 200 gives 200, 168, 100, 32 and 0, so the
    // edge itself is at half strength.
    static constexpr float kAlpha[] = {1.0f, 0.84f, 0.5f, 0.16f, 0.0f};
    constexpr int kRings = 5;
    // Sized for the outermost ring, which has the largest radius, and used for all of them so that
    // their points pair up.
    const int per = corner_segments(max_radius(rounding) + half, ppp_);
    std::vector<std::vector<Vec2>> rings(kRings);
    for (int k = 0; k < kRings; ++k) {
        const float d = kAt[k] * half;
        Rect rr = base.expand(d);
        // A wide blur can turn the inner ring inside out: a width of 10 shrunk by 8 on each side
        // is -6. That axis then collapses onto the centre line.
        if (rr.width() < 0) rr.min.x = rr.max.x = base.center().x;
        if (rr.height() < 0) rr.min.y = rr.max.y = base.center().y;
        // Unlike grow(), this rounds square corners too: radius 0 with d = 4 becomes 4, as the
        // outer edge of a blur should be.
        const Rounding rk = {std::max(rounding.nw + d, 0.0f), std::max(rounding.ne + d, 0.0f),
                             std::max(rounding.sw + d, 0.0f), std::max(rounding.se + d, 0.0f)};
        // Same point count on every ring: square corners repeat their point.
        const Rounding fitted = fit(rk, rr);
        auto& pts = rings[k];
        const float pi = std::numbers::pi_v<float>;
        const Vec2 cs[4] = {{rr.min.x + fitted.nw, rr.min.y + fitted.nw},
                            {rr.max.x - fitted.ne, rr.min.y + fitted.ne},
                            {rr.max.x - fitted.se, rr.max.y - fitted.se},
                            {rr.min.x + fitted.sw, rr.max.y - fitted.sw}};
        // Radii, centres and start angles share one order, nw, ne, se, sw, and must be changed
        // together.
        const float rad[4] = {fitted.nw, fitted.ne, fitted.se, fitted.sw};
        const float a0[4] = {pi, pi * 1.5f, 0.0f, pi * 0.5f};
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < per; ++i) {
                // The lower bound of 1 avoids dividing by zero when a corner has a single point.
                const float a = a0[c] + (pi * 0.5f) * static_cast<float>(i) / std::max(per - 1, 1);
                pts.push_back({cs[c].x + std::cos(a) * rad[c], cs[c].y + std::sin(a) * rad[c]});
            }
    }
    const std::size_t n = rings[0].size();
    const ImVec2 uv = dl_->_Data->TexUvWhitePixel;
    const std::uint32_t rgb = col & 0x00FFFFFFu;
    const float alpha = static_cast<float>(col >> 24);
    // Room for a fan of n - 2 triangles and four bands of n quads. With 8 points per corner n is
    // 32, which makes 90 + 768 indices and 160 vertices.
    dl_->PrimReserve(static_cast<int>((n - 2) * 3 + (kRings - 1) * n * 6),
                     static_cast<int>(n * kRings));
    const auto base_idx = static_cast<ImDrawIdx>(dl_->_VtxCurrentIdx);
    for (int k = 0; k < kRings; ++k) {
        const auto a = static_cast<std::uint32_t>(std::lround(alpha * kAlpha[k]));
        for (const Vec2& p : rings[k]) dl_->PrimWriteVtx(p, uv, rgb | (a << 24));
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {  // the solid centre, a fan
        // The fan starts at the first point of the innermost ring, which works because that ring
        // is convex.
        dl_->PrimWriteIdx(base_idx);
        dl_->PrimWriteIdx(static_cast<ImDrawIdx>(base_idx + i));
        dl_->PrimWriteIdx(static_cast<ImDrawIdx>(base_idx + i + 1));
    }
    for (int k = 0; k + 1 < kRings; ++k)
        for (std::size_t i = 0; i < n; ++i) {
            // Ring k starts at base_idx + k * n. a and b are neighbours on it, d and c the
            // matching points one ring further out, and the modulo closes the ring.
            const auto a = static_cast<ImDrawIdx>(base_idx + k * n + i);
            const auto b = static_cast<ImDrawIdx>(base_idx + k * n + (i + 1) % n);
            const auto c = static_cast<ImDrawIdx>(b + n);
            const auto d = static_cast<ImDrawIdx>(a + n);
            dl_->PrimWriteIdx(a);
            dl_->PrimWriteIdx(b);
            dl_->PrimWriteIdx(c);
            dl_->PrimWriteIdx(a);
            dl_->PrimWriteIdx(c);
            dl_->PrimWriteIdx(d);
        }
}

void Painter::text(Vec2 pos, const Galley& g) const {
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Text;
        sh.points = {pos};
        sh.text = g.text();
        sh.font = g.font;
        sh.fill = g.color;
        record(std::move(sh));
    }
    if (!dl_ || !g.imfont) return;
    const auto col = to_imgui(g.color, opacity_);
    if (!(col >> 24)) return;
    // Snaps the origin to whole pixels so that glyphs stay sharp. At 1.25 pixels per point, x =
    // 10.3 is 12.875 pixels, rounds to 13 and becomes 10.4.
    const Vec2 p{std::round(pos.x * ppp_) / ppp_, std::round(pos.y * ppp_) / ppp_};
    for (std::size_t i = 0; i < g.rows.size(); ++i) {
        const std::string& t = g.rows[i].text;
        // An empty row draws nothing but keeps its height, because the offset below comes from the
        // row's index.
        if (t.empty()) continue;
        dl_->AddText(g.imfont, g.font.size, {p.x, p.y + g.row_height * static_cast<float>(i)}, col,
                     t.data(), t.data() + t.size());
    }
}

void Painter::image(TextureRef tex, const Rect& r, Vec2 uv0, Vec2 uv1, Rgba tint) const {
    if (log_) {
        Shape sh;
        sh.kind = Shape::Kind::Image;
        sh.rect = r;
        sh.fill = tint;
        record(std::move(sh));
    }
    if (!dl_ || !tex) return;
    const auto col = to_imgui(tint, opacity_);
    // The tint multiplies the texture's colours, so white leaves them unchanged and its alpha
    // carries the opacity.
    if (col >> 24) dl_->AddImage(tex, r.min, r.max, uv0, uv1, col);
}

// Each push, this one or push_clip_everything(), must be matched by one pop_clip() on the same
// draw list.
void Painter::push_clip(const Rect& r, bool intersect) const {
    if (dl_) dl_->PushClipRect(r.min, r.max, intersect);
}
// Ignores the clips around it, so drawing can leave the enclosing area until the matching pop.
void Painter::push_clip_everything() const {
    if (dl_) dl_->PushClipRectFullScreen();
}
void Painter::pop_clip() const {
    if (dl_) dl_->PopClipRect();
}

// Splits the list into two channels and starts in the foreground. This lets a background be drawn
// after the content whose size it depends on, and still end up beneath it. The draw list must
// outlive this object.
PaintLayers::PaintLayers(ImDrawList* dl) : dl_(dl) {
    if (!dl_) return;
    sp_ = std::make_unique<ImDrawListSplitter>();
    sp_->Split(dl_, 2);
    sp_->SetCurrentChannel(dl_, 1);
}
// Merges on scope exit, so an early return cannot leave the list split.
PaintLayers::~PaintLayers() {
    merge();
}
void PaintLayers::to_background() {
    if (sp_) sp_->SetCurrentChannel(dl_, 0);
}
void PaintLayers::to_foreground() {
    if (sp_) sp_->SetCurrentChannel(dl_, 1);
}
void PaintLayers::merge() {
    if (!sp_) return;
    // Joins channel 0 before channel 1, which is what puts the background underneath.
    sp_->Merge(dl_);
    // Dropping the splitter makes a second merge, such as the destructor's, and later channel
    // switches do nothing.
    sp_.reset();
}

}  // namespace tavro::ui
