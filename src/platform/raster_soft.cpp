#include "platform/raster_soft.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace tavro {

namespace {

constexpr int kSubBits = 8;
constexpr std::int64_t kSub = 1 << kSubBits;

inline std::uint32_t div255(std::uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

struct Vtx {
    std::int64_t x, y;  // sub-pixel fixed point
    float fx, fy;       // pixels
    float u, v;
    std::uint32_t col;
};

struct Clip {
    int x0, y0, x1, y1;  // pixel rows/columns, half open
};

// floor(a / b) for b > 0
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

struct Sampler {
    const SoftRaster::Texture* t = nullptr;
    // Bilinear, clamped to edge, texel centres at half-integers.
    std::uint32_t sample(float u, float v) const {
        if (!t || t->w <= 0) return 0xffffffffu;
        const int w = t->w, h = t->h;
        float fu = u * static_cast<float>(w) * 256.0f - 128.0f;
        float fv = v * static_cast<float>(h) * 256.0f - 128.0f;
        // Keep far-off coordinates (and NaN) within integer range before converting.
        fu = std::clamp(fu, -512.0f, static_cast<float>(w) * 256.0f + 512.0f);
        fv = std::clamp(fv, -512.0f, static_cast<float>(h) * 256.0f + 512.0f);
        if (!(fu == fu)) fu = 0;
        if (!(fv == fv)) fv = 0;
        const int iu = static_cast<int>(std::floor(fu));
        const int iv = static_cast<int>(std::floor(fv));
        int x0 = iu >> 8, y0 = iv >> 8;
        const std::uint32_t ax = static_cast<std::uint32_t>(iu & 255);
        const std::uint32_t ay = static_cast<std::uint32_t>(iv & 255);
        int x1 = x0 + 1, y1 = y0 + 1;
        x0 = std::clamp(x0, 0, w - 1);
        x1 = std::clamp(x1, 0, w - 1);
        y0 = std::clamp(y0, 0, h - 1);
        y1 = std::clamp(y1, 0, h - 1);
        const std::uint32_t* row0 = t->texels.data() + static_cast<std::size_t>(y0) * w;
        const std::uint32_t* row1 = t->texels.data() + static_cast<std::size_t>(y1) * w;
        const std::uint32_t a = row0[x0], b = row0[x1], c = row1[x0], d = row1[x1];
        if (a == b && a == c && a == d) return a;
        std::uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            const std::uint32_t ca = (a >> sh) & 255, cb = (b >> sh) & 255;
            const std::uint32_t cc = (c >> sh) & 255, cd = (d >> sh) & 255;
            const std::uint32_t top = ca * (256 - ax) + cb * ax;
            const std::uint32_t bot = cc * (256 - ax) + cd * ax;
            const std::uint32_t m = (top * (256 - ay) + bot * ay + 32768) >> 16;
            out |= m << sh;
        }
        return out;
    }
};

inline void blend(std::uint32_t& dst, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                  std::uint32_t a) {
    if (a == 0) return;
    if (a == 255) {
        dst = (r << 16) | (g << 8) | b;
        return;
    }
    const std::uint32_t ia = 255 - a;
    const std::uint32_t dr = (dst >> 16) & 255, dg = (dst >> 8) & 255, db = dst & 255;
    dst = (div255(r * a + dr * ia) << 16) | (div255(g * a + dg * ia) << 8) |
          div255(b * a + db * ia);
}

// Modulates a vertex colour by a texel and blends it into the pixel.
inline void shade(std::uint32_t& dst, std::uint32_t col, std::uint32_t tex) {
    std::uint32_t r = col & 255, g = (col >> 8) & 255, b = (col >> 16) & 255, a = col >> 24;
    if (tex != 0xffffffffu) {
        r = div255(r * (tex & 255));
        g = div255(g * ((tex >> 8) & 255));
        b = div255(b * ((tex >> 16) & 255));
        a = div255(a * (tex >> 24));
    }
    blend(dst, r, g, b, a);
}

inline std::uint32_t pack_color(float r, float g, float b, float a) {
    auto q = [](float v) -> std::uint32_t {
        if (!(v > 0.0f)) return 0;
        if (v >= 255.0f) return 255;
        return static_cast<std::uint32_t>(v + 0.5f);
    };
    return q(r) | (q(g) << 8) | (q(b) << 16) | (q(a) << 24);
}

void draw_triangle(Vtx v0, Vtx v1, Vtx v2, const Clip& clip, const Sampler& smp,
                   std::uint32_t* buf, int stride) {
    std::int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    if (area == 0) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    // Pixel rows whose centres may be covered.
    const std::int64_t miny = std::min({v0.y, v1.y, v2.y});
    const std::int64_t maxy = std::max({v0.y, v1.y, v2.y});
    const std::int64_t minx = std::min({v0.x, v1.x, v2.x});
    const std::int64_t maxx = std::max({v0.x, v1.x, v2.x});
    std::int64_t ys = std::max<std::int64_t>(clip.y0, floor_div(miny - kSub / 2, kSub));
    std::int64_t ye = std::min<std::int64_t>(clip.y1 - 1, floor_div(maxy - kSub / 2, kSub) + 1);
    std::int64_t xs_box = std::max<std::int64_t>(clip.x0, floor_div(minx - kSub / 2, kSub));
    std::int64_t xe_box =
        std::min<std::int64_t>(clip.x1 - 1, floor_div(maxx - kSub / 2, kSub) + 1);
    if (ys > ye || xs_box > xe_box) return;

    struct Edge {
        std::int64_t ax, ay, dx, dy, bias;
        // E(p) = dx*(py-ay) - dy*(px-ax)
    };
    auto make_edge = [](const Vtx& a, const Vtx& b) {
        Edge e{a.x, a.y, b.x - a.x, b.y - a.y, 0};
        const bool top_left = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.bias = top_left ? 0 : 1;
        return e;
    };
    const Edge e12 = make_edge(v1, v2), e20 = make_edge(v2, v0), e01 = make_edge(v0, v1);
    const Edge edges[3] = {e12, e20, e01};

    // Attribute planes over pixel positions (pixel units), for the interpolated case.
    const bool flat_col = v0.col == v1.col && v0.col == v2.col;
    const bool flat_uv = v0.u == v1.u && v0.u == v2.u && v0.v == v1.v && v0.v == v2.v;
    const float ex1 = v1.fx - v0.fx, ey1 = v1.fy - v0.fy, ex2 = v2.fx - v0.fx, ey2 = v2.fy - v0.fy;
    const float fa = ex1 * ey2 - ey1 * ex2;
    const float inv = fa != 0.0f ? 1.0f / fa : 0.0f;
    struct Plane {
        float a0, dx, dy;
        float at(float x, float y) const { return a0 + dx * x + dy * y; }
    };
    auto plane = [&](float a0, float a1, float a2) {
        const float d1 = a1 - a0, d2 = a2 - a0;
        Plane p;
        p.dx = (d1 * ey2 - d2 * ey1) * inv;
        p.dy = (d2 * ex1 - d1 * ex2) * inv;
        p.a0 = a0 - p.dx * v0.fx - p.dy * v0.fy;
        return p;
    };
    auto ch = [](std::uint32_t c, int sh) { return static_cast<float>((c >> sh) & 255); };
    Plane pr{}, pg{}, pb{}, pa{}, pu{}, pv{};
    if (!flat_col) {
        pr = plane(ch(v0.col, 0), ch(v1.col, 0), ch(v2.col, 0));
        pg = plane(ch(v0.col, 8), ch(v1.col, 8), ch(v2.col, 8));
        pb = plane(ch(v0.col, 16), ch(v1.col, 16), ch(v2.col, 16));
        pa = plane(ch(v0.col, 24), ch(v1.col, 24), ch(v2.col, 24));
    }
    if (!flat_uv) {
        pu = plane(v0.u, v1.u, v2.u);
        pv = plane(v0.v, v1.v, v2.v);
    }
    const std::uint32_t flat_tex = flat_uv ? smp.sample(v0.u, v0.v) : 0;
    if (flat_col && flat_uv) {
        // Nothing to draw when fully transparent.
        std::uint32_t a = v0.col >> 24;
        if (flat_tex != 0xffffffffu) a = div255(a * (flat_tex >> 24));
        if (a == 0) return;
    }

    for (std::int64_t y = ys; y <= ye; ++y) {
        const std::int64_t py = y * kSub + kSub / 2;
        std::int64_t xs = xs_box, xe = xe_box;
        for (const Edge& e : edges) {
            // E(px) = dx*(py-ay) - dy*(px-ax) >= bias, px = x*kSub + kSub/2.
            // E(x) = c0 + step * x with step = -dy*kSub.
            const std::int64_t c0 = e.dx * (py - e.ay) - e.dy * (kSub / 2 - e.ax);
            const std::int64_t step = -e.dy * kSub;
            if (step == 0) {
                if (c0 < e.bias) {
                    xs = 1;
                    xe = 0;
                }
            } else if (step > 0) {
                // x >= ceil((bias - c0) / step)
                const std::int64_t lo = -floor_div(c0 - e.bias, step);
                xs = std::max(xs, lo);
            } else {
                // x <= floor((c0 - bias) / -step)
                const std::int64_t hi = floor_div(c0 - e.bias, -step);
                xe = std::min(xe, hi);
            }
        }
        if (xs > xe) continue;
        std::uint32_t* row = buf + static_cast<std::size_t>(y) * stride;
        const float cy = static_cast<float>(y) + 0.5f;
        if (flat_col && flat_uv) {
            for (std::int64_t x = xs; x <= xe; ++x) shade(row[x], v0.col, flat_tex);
            continue;
        }
        for (std::int64_t x = xs; x <= xe; ++x) {
            const float cx = static_cast<float>(x) + 0.5f;
            const std::uint32_t col =
                flat_col ? v0.col
                         : pack_color(pr.at(cx, cy), pg.at(cx, cy), pb.at(cx, cy), pa.at(cx, cy));
            const std::uint32_t tex = flat_uv ? flat_tex : smp.sample(pu.at(cx, cy), pv.at(cx, cy));
            shade(row[x], col, tex);
        }
    }
}

}  // namespace

SoftRaster::SoftRaster() = default;
SoftRaster::~SoftRaster() = default;

TextureId SoftRaster::create_texture(int w, int h, const std::uint8_t* rgba) {
    if (w <= 0 || h <= 0) return nullptr;
    Texture t;
    t.w = w;
    t.h = h;
    t.texels.resize(static_cast<std::size_t>(w) * h);
    if (rgba) std::memcpy(t.texels.data(), rgba, t.texels.size() * 4);
    const std::uintptr_t id = next_id_++;
    textures_.emplace(id, std::move(t));
    return reinterpret_cast<TextureId>(id);
}

bool SoftRaster::update_texture(TextureId id, int x, int y, int w, int h,
                                const std::uint8_t* rgba, int stride) {
    auto it = textures_.find(reinterpret_cast<std::uintptr_t>(id));
    if (it == textures_.end() || !rgba) return false;
    Texture& t = it->second;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > t.w - w || y > t.h - h || stride < w * 4)
        return false;
    for (int r = 0; r < h; ++r)
        std::memcpy(&t.texels[static_cast<std::size_t>(y + r) * t.w + x],
                    rgba + static_cast<std::size_t>(r) * stride, static_cast<std::size_t>(w) * 4);
    return true;
}

void SoftRaster::destroy_texture(TextureId id) {
    textures_.erase(reinterpret_cast<std::uintptr_t>(id));
}

void SoftRaster::render(const ImDrawData& dd, std::uint32_t* buf, int width, int height,
                        int threads) {
    if (!buf || width <= 0 || height <= 0) return;
    threads = std::clamp(threads, 1, 16);
    if (threads == 1 || height < threads * 16) {
        render_band(dd, buf, width, height, 0, height);
        return;
    }
    std::vector<std::thread> pool;
    const int band = (height + threads - 1) / threads;
    for (int i = 1; i < threads; ++i) {
        const int y0 = i * band, y1 = std::min(height, y0 + band);
        if (y0 >= y1) break;
        pool.emplace_back([&, y0, y1] { render_band(dd, buf, width, height, y0, y1); });
    }
    render_band(dd, buf, width, height, 0, std::min(height, band));
    for (auto& t : pool) t.join();
}

void SoftRaster::render_band(const ImDrawData& dd, std::uint32_t* buf, int width, int height,
                             int band_y0, int band_y1) {
    const ImVec2 off = dd.DisplayPos;
    const ImVec2 sc = dd.FramebufferScale;
    for (int n = 0; n < dd.CmdListsCount; ++n) {
        const ImDrawList* list = dd.CmdLists[n];
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        const int vcount = list->VtxBuffer.Size;
        const int icount = list->IdxBuffer.Size;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState)
                    cmd.UserCallback(list, &cmd);
                continue;
            }
            const float cx0 = (cmd.ClipRect.x - off.x) * sc.x;
            const float cy0 = (cmd.ClipRect.y - off.y) * sc.y;
            const float cx1 = (cmd.ClipRect.z - off.x) * sc.x;
            const float cy1 = (cmd.ClipRect.w - off.y) * sc.y;
            auto to_int = [](float v, int lo, int hi) {
                if (!(v == v)) return lo;
                return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
            };
            Clip clip;
            clip.x0 = to_int(cx0, 0, width);
            clip.y0 = std::max(band_y0, to_int(cy0, 0, height));
            clip.x1 = to_int(cx1, 0, width);
            clip.y1 = std::min(band_y1, to_int(cy1, 0, height));
            if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) continue;
            Sampler smp;
            auto tex = textures_.find(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            smp.t = tex == textures_.end() ? nullptr : &tex->second;
            if (cmd.IdxOffset + cmd.ElemCount > static_cast<unsigned>(icount)) continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                Vtx t[3];
                bool bad = false;
                for (int k = 0; k < 3; ++k) {
                    const unsigned vi = cmd.VtxOffset + idx[cmd.IdxOffset + i + k];
                    if (vi >= static_cast<unsigned>(vcount)) {
                        bad = true;
                        break;
                    }
                    const ImDrawVert& v = vtx[vi];
                    float px = (v.pos.x - off.x) * sc.x;
                    float py = (v.pos.y - off.y) * sc.y;
                    if (!(std::fabs(px) < 1e6f) || !(std::fabs(py) < 1e6f)) {
                        bad = true;
                        break;
                    }
                    t[k].fx = px;
                    t[k].fy = py;
                    t[k].x = std::llround(static_cast<double>(px) * kSub);
                    t[k].y = std::llround(static_cast<double>(py) * kSub);
                    t[k].u = v.uv.x;
                    t[k].v = v.uv.y;
                    t[k].col = v.col;
                }
                if (!bad) draw_triangle(t[0], t[1], t[2], clip, smp, buf, width);
            }
        }
    }
}

}  // namespace tavro
