// The first triangle path of the software rasteriser, kept apart from it: every faster
// path is compared with this one. Its arithmetic is the rasteriser's definition: integer
// edge functions in 1/256 pixel with the top-left rule, attribute planes in doubles,
// 16.16 steps along each row, std::llround where the rasteriser rounds.
#include "tests/ui/host/raster_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tavro::test {

namespace {

constexpr std::int64_t kSub = 256;

// Coverage uses x and y, snapped to 1/256 pixel, while the attribute planes use the unsnapped fx
// and fy, so the two can disagree slightly on a very thin triangle.
struct Vtx {
    std::int64_t x, y;
    float fx, fy;
    float u, v;
    std::uint32_t col;
};
// Half-open pixel bounds: x1 and y1 are the first column and row outside.
struct Clip {
    int x0, y0, x1, y1;
};

// Divides by 255 to nearest without a division, for products of two 8-bit values: 127 gives 0, 128
// gives 1.
std::uint32_t div255(std::uint32_t v) {
    return (v + 128 + ((v + 128) >> 8)) >> 8;
}

// Rounds towards minus infinity where plain division truncates: -1 / 256 gives -1, not 0. b must
// be positive, or the correction would go the wrong way.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

// Mixes two 8-bit channels per multiplication. The weights sum to 256, so a lane reaches at most
// 255 * 256 and never carries into its neighbour. The result is truncated, and t = 0 returns a
// unchanged.
std::uint32_t lerp_texel(std::uint32_t a, std::uint32_t b, std::uint32_t t) {
    const std::uint32_t s = 256 - t;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * s + (b & 0x00FF00FFu) * t) >> 8) & 0x00FF00FFu;
    const std::uint32_t ga =
        ((((a >> 8) & 0x00FF00FFu) * s + ((b >> 8) & 0x00FF00FFu) * t) >> 8) & 0x00FF00FFu;
    return rb | (ga << 8);
}

struct Sampler {
    const ReferenceRaster::Texture* t = nullptr;
    // Takes coordinates in 1/256 texel, already shifted by half a texel so that whole numbers fall
    // on texel centres. Without a texture it gives opaque white, which modulate() treats as no
    // change.
    std::uint32_t at(std::int64_t fu, std::int64_t fv) const {
        if (!t || t->w <= 0) return 0xffffffffu;
        const int w = t->w, h = t->h;
        fu = std::clamp<std::int64_t>(fu, -512, static_cast<std::int64_t>(w) * 256 + 512);
        fv = std::clamp<std::int64_t>(fv, -512, static_cast<std::int64_t>(h) * 256 + 512);
        const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
        if (t->nearest) {
            // Adding 128 takes the half-texel shift back. With w = 4 and u = 0.5, fu is 384:
            // nearest picks texel 2, while the bilinear path below mixes texels 1 and 2 equally.
            const int x = std::clamp((iu + 128) >> 8, 0, w - 1);
            const int y = std::clamp((iv + 128) >> 8, 0, h - 1);
            return t->texels[static_cast<std::size_t>(y) * w + x];
        }
        int x0 = iu >> 8, y0 = iv >> 8;
        const std::uint32_t ax = static_cast<std::uint32_t>(iu & 255);
        const std::uint32_t ay = static_cast<std::uint32_t>(iv & 255);
        // The right neighbour comes from the unclamped x0. At iu = -128, x0 is -1 and x1 is 0, so
        // both ends become texel 0; clamping x0 first would bleed texel 1 into the border.
        const int x1 = std::clamp(x0 + 1, 0, w - 1), y1 = std::clamp(y0 + 1, 0, h - 1);
        x0 = std::clamp(x0, 0, w - 1);
        y0 = std::clamp(y0, 0, h - 1);
        const std::uint32_t* row0 = t->texels.data() + static_cast<std::size_t>(y0) * w;
        const std::uint32_t* row1 = t->texels.data() + static_cast<std::size_t>(y1) * w;
        const std::uint32_t top = lerp_texel(row0[x0], row0[x1], ax);
        const std::uint32_t bot = lerp_texel(row1[x0], row1[x1], ax);
        return lerp_texel(top, bot, ay);
    }
    std::uint32_t sample(float u, float v) const {
        if (!t) return 0xffffffffu;
        const double fu = static_cast<double>(u) * t->w * 256.0 - 128.0;
        const double fv = static_cast<double>(v) * t->h * 256.0 - 128.0;
        // Written as negated comparisons so that NaN also lands here, before the cast to an
        // integer.
        if (!(std::fabs(fu) < 1e12) || !(std::fabs(fv) < 1e12)) return at(0, 0);
        return at(static_cast<std::int64_t>(std::floor(fu)),
                  static_cast<std::int64_t>(std::floor(fv)));
    }
};

// Mixes the three low bytes. The top byte of dst survives only when a is 0; a partial blend leaves
// it zero.
std::uint32_t blend(std::uint32_t dst, std::uint32_t src, std::uint32_t a) {
    if (a == 0) return dst;
    if (a == 255) return src;
    const std::uint32_t ia = 255 - a;
    std::uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8)
        out |= div255(((src >> sh) & 255) * a + ((dst >> sh) & 255) * ia) << sh;
    return out;
}

// Multiplies vertex colour by texel and swaps the order: red comes in at the low byte and goes out
// at bits 16 to 23. Alpha is returned apart, and the colour is not premultiplied by it. Skipping
// white factors changes no result, since div255(v * 255) is v.
std::uint32_t modulate(std::uint32_t col, std::uint32_t tex, std::uint32_t& alpha) {
    std::uint32_t r = col & 255, g = (col >> 8) & 255, b = (col >> 16) & 255, a = col >> 24;
    if (tex != 0xffffffffu) {
        a = div255(a * (tex >> 24));
        if ((tex & 0x00ffffffu) != 0x00ffffffu) {
            r = div255(r * (tex & 255));
            g = div255(g * ((tex >> 8) & 255));
            b = div255(b * ((tex >> 16) & 255));
        }
    }
    alpha = a;
    return (r << 16) | (g << 8) | b;
}

// An attribute as a plane over pixel coordinates. start() evaluates it in doubles at a row's first
// covered pixel, and the row then adds the rounded step, so the low bits depend on where the span
// begins.
struct Stepper {
    double a0 = 0, dx = 0, dy = 0;
    std::int64_t step = 0;
    std::int64_t start(double x, double y) const {
        return static_cast<std::int64_t>(std::llround((a0 + dx * x + dy * y) * 65536.0));
    }
};

// Rounds 16.16 to nearest, then clamps, because stepping can drift slightly past the vertex
// values.
std::uint32_t channel(std::int64_t acc) {
    const std::int64_t v = (acc + 32768) >> 16;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// Finds each row's covered span from the three edges, then shades and blends it. The stride counts
// pixels, not bytes.
void draw_triangle(Vtx v0, Vtx v1, Vtx v2, const Clip& clip, const Sampler& smp, std::uint32_t* buf,
                   int stride) {
    std::int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    if (area == 0) return;
    // One winding for all triangles makes the inside of every edge the positive side, which the
    // bias and span formulas rely on.
    if (area < 0) std::swap(v1, v2);
    const std::int64_t miny = std::min({v0.y, v1.y, v2.y});
    const std::int64_t maxy = std::max({v0.y, v1.y, v2.y});
    const std::int64_t minx = std::min({v0.x, v1.x, v2.x});
    const std::int64_t maxx = std::max({v0.x, v1.x, v2.x});
    // The box may be a row or column too large. For y from 1 to 3 pixels it gives rows 0 to 3; the
    // edges then leave rows 0 and 3 empty.
    const std::int64_t ys = std::max<std::int64_t>(clip.y0, floor_div(miny - kSub / 2, kSub));
    const std::int64_t ye =
        std::min<std::int64_t>(clip.y1 - 1, floor_div(maxy - kSub / 2, kSub) + 1);
    const std::int64_t xs_box = std::max<std::int64_t>(clip.x0, floor_div(minx - kSub / 2, kSub));
    const std::int64_t xe_box =
        std::min<std::int64_t>(clip.x1 - 1, floor_div(maxx - kSub / 2, kSub) + 1);
    if (ys > ye || xs_box > xe_box) return;

    struct Edge {
        std::int64_t ax, ay, dx, dy, bias;
    };
    auto make_edge = [](const Vtx& a, const Vtx& b) {
        Edge e{a.x, a.y, b.x - a.x, b.y - a.y, 0};
        // With y pointing down, a left edge runs upwards and a top edge runs right. These accept a
        // value of 0 and the others need at least 1, so a pixel centre on a shared edge is drawn
        // by one triangle.
        e.bias = (e.dy < 0 || (e.dy == 0 && e.dx > 0)) ? 0 : 1;
        return e;
    };
    const Edge edges[3] = {make_edge(v1, v2), make_edge(v2, v0), make_edge(v0, v1)};

    const bool flat_col = v0.col == v1.col && v0.col == v2.col;
    const bool flat_uv = v0.u == v1.u && v0.u == v2.u && v0.v == v1.v && v0.v == v2.v;
    std::uint32_t flat_src = 0, flat_a = 0;
    const std::uint32_t flat_tex = flat_uv ? smp.sample(v0.u, v0.v) : 0;
    if (flat_col && flat_uv) {
        flat_src = modulate(v0.col, flat_tex, flat_a);
        if (flat_a == 0) return;
    }
    const double ex1 = v1.fx - v0.fx, ey1 = v1.fy - v0.fy, ex2 = v2.fx - v0.fx, ey2 = v2.fy - v0.fy;
    const double det = ex1 * ey2 - ey1 * ex2;
    // The determinant comes from unsnapped positions and can vanish although the snapped area did
    // not. Flat triangles need no plane and are still drawn.
    if ((!flat_col || !flat_uv) && !(std::fabs(det) > 1e-12)) return;
    auto plane = [&](double a0, double a1, double a2) {
        const double d1 = a1 - a0, d2 = a2 - a0;
        Stepper p;
        p.dx = (d1 * ey2 - d2 * ey1) / det;
        p.dy = (d2 * ex1 - d1 * ex2) / det;
        // Moves the plane's origin from v0 to pixel coordinate (0, 0), where start() expects it.
        p.a0 = a0 - p.dx * v0.fx - p.dy * v0.fy;
        p.step = static_cast<std::int64_t>(std::llround(std::clamp(p.dx * 65536.0, -1e15, 1e15)));
        return p;
    };
    auto ch = [](std::uint32_t c, int sh) { return static_cast<double>((c >> sh) & 255); };
    Stepper pc[4], pu, pv;
    if (!flat_col)
        for (int k = 0; k < 4; ++k)
            pc[k] = plane(ch(v0.col, 8 * k), ch(v1.col, 8 * k), ch(v2.col, 8 * k));
    if (!flat_uv) {
        const double tw = smp.t ? smp.t->w * 256.0 : 256.0, th = smp.t ? smp.t->h * 256.0 : 256.0;
        pu = plane(v0.u * tw - 128.0, v1.u * tw - 128.0, v2.u * tw - 128.0);
        pv = plane(v0.v * th - 128.0, v1.v * th - 128.0, v2.v * th - 128.0);
        const double lim = 1e12;
        // NaN fails these comparisons too, so such a triangle is dropped, whereas a flat one falls
        // back to a fixed texel in sample().
        if (!(std::fabs(pu.a0) < lim && std::fabs(pu.dx) < lim && std::fabs(pu.dy) < lim &&
              std::fabs(pv.a0) < lim && std::fabs(pv.dx) < lim && std::fabs(pv.dy) < lim))
            return;
    }

    for (std::int64_t y = ys; y <= ye; ++y) {
        const std::int64_t py = y * kSub + kSub / 2;
        std::int64_t xs = xs_box, xe = xe_box;
        for (const Edge& e : edges) {
            // The edge value at the centre of column 0; step is its change per column. A column x
            // is inside when c0 + step * x >= bias.
            const std::int64_t c0 = e.dx * (py - e.ay) - e.dy * (kSub / 2 - e.ax);
            const std::int64_t step = -e.dy * kSub;
            if (step == 0) {
                if (c0 < e.bias) {
                    // An empty span stays empty, as later edges can only raise xs and lower xe.
                    xs = 1;
                    xe = 0;
                }
            } else if (step > 0) {
                // The negated floor is a ceiling. For an upright edge at x = 1.5, as a left edge
                // it gives xs = 1, and as a right edge xe = 0, so pixel 1 belongs to the
                // right-hand triangle.
                xs = std::max(xs, -floor_div(c0 - e.bias, step));
            } else {
                xe = std::min(xe, floor_div(c0 - e.bias, -step));
            }
        }
        if (xs > xe) continue;
        std::uint32_t* row = buf + static_cast<std::size_t>(y) * stride;
        if (flat_col && flat_uv) {
            for (std::int64_t x = xs; x <= xe; ++x) row[x] = blend(row[x], flat_src, flat_a);
            continue;
        }
        const double cx = static_cast<double>(xs) + 0.5, cy = static_cast<double>(y) + 0.5;
        std::int64_t ac[4] = {0, 0, 0, 0}, au = 0, av = 0;
        if (!flat_col)
            for (int k = 0; k < 4; ++k) ac[k] = pc[k].start(cx, cy);
        if (!flat_uv) {
            au = pu.start(cx, cy);
            av = pv.start(cx, cy);
        }
        for (std::int64_t x = xs; x <= xe; ++x) {
            std::uint32_t col = v0.col;
            if (!flat_col) {
                col = channel(ac[0]) | (channel(ac[1]) << 8) | (channel(ac[2]) << 16) |
                      (channel(ac[3]) << 24);
                for (int k = 0; k < 4; ++k) ac[k] += pc[k].step;
            }
            std::uint32_t tex = flat_tex;
            if (!flat_uv) {
                // Dropping 16 bits leaves 1/256 texel, the unit at() takes.
                tex = smp.at(au >> 16, av >> 16);
                au += pu.step;
                av += pv.step;
            }
            std::uint32_t a;
            const std::uint32_t src = modulate(col, tex, a);
            row[x] = blend(row[x], src, a);
        }
    }
}

}  // namespace

void ReferenceRaster::add_texture(ImTextureID id, int w, int h, const std::uint8_t* rgba,
                                  bool nearest) {
    Texture t;
    t.w = w;
    t.h = h;
    t.nearest = nearest;
    t.texels.resize(static_cast<std::size_t>(w) * h);
    std::memcpy(t.texels.data(), rgba, t.texels.size() * 4);
    textures_[id] = std::move(t);
}

// Blends the draw lists in order over what buf already holds; nothing is cleared. Rows are width
// pixels apart.
void ReferenceRaster::render(const ImDrawData& dd, std::uint32_t* buf, int width,
                             int height) const {
    const ImVec2 off = dd.DisplayPos, sc = dd.FramebufferScale;
    auto to_int = [](float v, int lo, int hi) {
        // NaN becomes the lower bound, and clamping precedes the cast because an out-of-range
        // float has no defined integer value.
        if (!(v == v)) return lo;
        return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
    };
    for (int n = 0; n < dd.CmdListsCount; ++n) {
        const ImDrawList* list = dd.CmdLists[n];
        const unsigned icount = static_cast<unsigned>(list->IdxBuffer.Size);
        const unsigned vcount = static_cast<unsigned>(list->VtxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const Clip clip{to_int((cmd.ClipRect.x - off.x) * sc.x, 0, width),
                            to_int((cmd.ClipRect.y - off.y) * sc.y, 0, height),
                            to_int((cmd.ClipRect.z - off.x) * sc.x, 0, width),
                            to_int((cmd.ClipRect.w - off.y) * sc.y, 0, height)};
            if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) continue;
            // A command reaching past the index buffer is skipped whole, while a bad vertex below
            // drops just its own triangle.
            if (cmd.IdxOffset + cmd.ElemCount > icount) continue;
            Sampler smp;
            auto tex = textures_.find(cmd.TextureId);
            smp.t = tex == textures_.end() ? nullptr : &tex->second;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                Vtx t[3];
                bool ok = true;
                for (int k = 0; k < 3 && ok; ++k) {
                    const unsigned vi = cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + k];
                    if (vi >= vcount) {
                        ok = false;
                        break;
                    }
                    const ImDrawVert& v = list->VtxBuffer[vi];
                    const float px = (v.pos.x - off.x) * sc.x, py = (v.pos.y - off.y) * sc.y;
                    // Rejects NaN and infinity as well. The limit keeps the 64-bit edge products
                    // far from overflow: coordinates stay below 2.56e8 units.
                    if (!(std::fabs(px) < 1e6f) || !(std::fabs(py) < 1e6f)) ok = false;
                    t[k].fx = px;
                    t[k].fy = py;
                    t[k].x = std::llround(static_cast<double>(px) * kSub);
                    t[k].y = std::llround(static_cast<double>(py) * kSub);
                    t[k].u = v.uv.x;
                    t[k].v = v.uv.y;
                    t[k].col = v.col;
                }
                if (ok) draw_triangle(t[0], t[1], t[2], clip, smp, buf, width);
            }
        }
    }
}

}  // namespace tavro::test
