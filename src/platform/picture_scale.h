#pragma once
// An opaque picture's untinted, axis-aligned rectangle (the remote screen), scaled with the
// triangle sampler's own arithmetic: every pixel comes out as the rasteriser's two triangles
// would sample it, but the per-column weights are worked out once per view, each source row
// is blended across once and kept for the output rows that share it, and SSE2 does four
// channels at a time. The pixels do not depend on which part of the window is drawn.
#include <cstdint>
#include <optional>
#include <vector>

namespace tavro {

// A corner as the rasteriser loads it: position in 1/256 pixel and in pixels, and texture
// coordinates.
struct PictureCorner {
    std::int64_t x = 0, y = 0;
    float fx = 0, fy = 0, u = 0, v = 0;
    bool operator==(const PictureCorner&) const = default;
};

struct PictureClip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixel columns and rows, half open
    bool operator==(const PictureClip&) const = default;
};

// One rectangle of one picture size: what its pixels need, for as many frames as it stays.
class PicturePlan {
  public:
    // The rectangle with top-left corner `a` and bottom-right corner `c`, drawn as the
    // triangles (a, b, c) and (a, c, d) of a `tex_w` x `tex_h` picture within the draw
    // command's `clip`. Nothing when those triangles draw nothing, or when their sampling
    // does not come apart into columns and rows (the triangle path draws it then).
    static std::optional<PicturePlan> make(const PictureCorner& a, const PictureCorner& c,
                                           int tex_w, int tex_h, const PictureClip& clip);
    bool same(const PictureCorner& a, const PictureCorner& c, int tex_w, int tex_h,
              const PictureClip& clip) const;

    // Writes the rectangle's pixels within `piece` into `buf` (rows `stride` words apart) as
    // 0x00RRGGBB, from `texels` (0xAARRGGBB, rows packed, the size given to make).
    void draw(const std::uint32_t* texels, const PictureClip& piece, std::uint32_t* buf,
              int stride) const;

    // The pixels the rectangle covers within the command's clip.
    const PictureClip& area() const { return area_; }

    // A plane of one triangle over pixel centres, as the rasteriser steps it.
    struct Plane {
        double a0 = 0, dx = 0, dy = 0;
        std::int64_t step = 0;
        bool operator==(const Plane&) const = default;
    };
    struct Edge {
        std::int64_t ax, ay, dx, dy, bias;
    };
    struct Tri {
        Edge edges[3];
        std::int64_t minx, maxx, miny, maxy;
        Plane pu, pv;
    };

  private:
    PicturePlan() = default;
    // The columns of row `y` the triangle covers within `clip` (inclusive).
    static bool span(const Tri& t, const PictureClip& clip, std::int64_t y, std::int64_t& xs,
                     std::int64_t& xe);
    // The sampler's value at (fu, fv), in 1/256 texel with texel centres on multiples of 256.
    std::uint32_t sample(const std::uint32_t* texels, std::int64_t fu, std::int64_t fv) const;
    std::int64_t acc(std::int64_t x) const { return s_ref_ + (x - area_.x0) * pu_step_; }

    PictureCorner a_, c_;
    int w_ = 0, h_ = 0;
    PictureClip clip_, area_;
    Tri tris_[2];  // (a, b, c) then (a, c, d), in the rasteriser's order
    std::int64_t s_ref_ = 0, pu_step_ = 0;
    // Per column of the area: the first of two neighbouring texels, the two weights on every
    // channel, and the low 16 bits of the stepped coordinate.
    std::vector<std::int32_t> first_;
    std::vector<std::uint16_t> weights_;  // 8 a column: 4 x (256 - t), then 4 x t
    std::vector<std::uint16_t> frac_;
};

}  // namespace tavro
