#include "platform/raster_soft.h"

#include <imgui.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/worker_errors.h"
#include "common/worker_pool.h"
#include "platform/texel_scan.h"

namespace tavro {

namespace {

constexpr int kSubBits = 8;
constexpr std::int64_t kSub = 1 << kSubBits;

inline std::uint32_t div255(std::uint32_t v) {
    return (v + 128 + ((v + 128) >> 8)) >> 8;
}

using Vtx = SoftRaster::Vtx;
using Clip = SoftRaster::Clip;

// floor(a / b) for b > 0
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

// floor(v) for |v| < 2^31, without a call into the maths library.
inline int floor_int(float v) {
    const int i = static_cast<int>(v);
    return i - (v < static_cast<float>(i));
}

// std::llround for a float scaled by a power of two: such a product is exact in a double,
// and so is adding one half to it.
inline std::int64_t round_scaled(double v) {
    return v >= 0 ? static_cast<std::int64_t>(v + 0.5) : -static_cast<std::int64_t>(0.5 - v);
}

inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return -floor_div(-a, b);
}

// std::fill on words, four at a time: GCC's -O2 keeps std::fill scalar, and clearing and
// filling spans is much of what an idle window's redraw does.
inline void fill_words(std::uint32_t* p, std::uint32_t* end, std::uint32_t v) {
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi32(static_cast<int>(v));
    for (; end - p >= 4; p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), q);
#endif
    for (; p < end; ++p) *p = v;
}

// Linear mix of two texels (any channel order), t in 0..256, two channels a lane.
inline std::uint32_t lerp_texel(std::uint32_t a, std::uint32_t b, std::uint32_t t) {
    const std::uint32_t s = 256 - t;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * s + (b & 0x00FF00FFu) * t) >> 8) & 0x00FF00FFu;
    const std::uint32_t ga =
        ((((a >> 8) & 0x00FF00FFu) * s + ((b >> 8) & 0x00FF00FFu) * t) >> 8) & 0x00FF00FFu;
    return rb | (ga << 8);
}

struct Sampler {
    const SoftRaster::Texture* t = nullptr;
    // Bilinear, clamped to edge. (fu, fv) are in 1/256 texel with texel centres at
    // multiples of 256.
    std::uint32_t at(std::int64_t fu, std::int64_t fv) const {
        if (!t || t->w <= 0) return 0xffffffffu;
        const int w = t->w, h = t->h;
        fu = std::clamp<std::int64_t>(fu, -512, static_cast<std::int64_t>(w) * 256 + 512);
        fv = std::clamp<std::int64_t>(fv, -512, static_cast<std::int64_t>(h) * 256 + 512);
        const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
        if (!t->alpha.empty()) return at_alpha(iu, iv);
        if (t->nearest) {
            // The texel whose centre is nearest: centres sit at multiples of 256.
            const int x = std::clamp((iu + 128) >> 8, 0, w - 1);
            const int y = std::clamp((iv + 128) >> 8, 0, h - 1);
            return unswizzle(t->texels[static_cast<std::size_t>(y) * w + x]);
        }
        int x0 = iu >> 8, y0 = iv >> 8;
        const std::uint32_t ax = static_cast<std::uint32_t>(iu & 255);
        const std::uint32_t ay = static_cast<std::uint32_t>(iv & 255);
        int x1 = std::clamp(x0 + 1, 0, w - 1), y1 = std::clamp(y0 + 1, 0, h - 1);
        x0 = std::clamp(x0, 0, w - 1);
        y0 = std::clamp(y0, 0, h - 1);
        const std::uint32_t* row0 = t->texels.data() + static_cast<std::size_t>(y0) * w;
        const std::uint32_t* row1 = t->texels.data() + static_cast<std::size_t>(y1) * w;
        const std::uint32_t top = lerp_texel(row0[x0], row0[x1], ax);
        const std::uint32_t bot = lerp_texel(row1[x0], row1[x1], ax);
        return unswizzle(lerp_texel(top, bot, ay));
    }
    // White texels kept as their alpha alone (the font atlas): the same sums on one lane,
    // and white, which blends to white, on the others.
    std::uint32_t at_alpha(int iu, int iv) const {
        const int w = t->w, h = t->h;
        const std::uint8_t* a = t->alpha.data();
        if (t->nearest) {
            const int x = std::clamp((iu + 128) >> 8, 0, w - 1);
            const int y = std::clamp((iv + 128) >> 8, 0, h - 1);
            return 0x00FFFFFFu |
                   (static_cast<std::uint32_t>(a[static_cast<std::size_t>(y) * w + x]) << 24);
        }
        int x0 = iu >> 8, y0 = iv >> 8;
        const std::uint32_t ax = static_cast<std::uint32_t>(iu & 255);
        const std::uint32_t ay = static_cast<std::uint32_t>(iv & 255);
        const int x1 = std::clamp(x0 + 1, 0, w - 1), y1 = std::clamp(y0 + 1, 0, h - 1);
        x0 = std::clamp(x0, 0, w - 1);
        y0 = std::clamp(y0, 0, h - 1);
        const std::uint8_t* row0 = a + static_cast<std::size_t>(y0) * w;
        const std::uint8_t* row1 = a + static_cast<std::size_t>(y1) * w;
        auto lerp = [](std::uint32_t p, std::uint32_t q, std::uint32_t t) {
            return (p * (256 - t) + q * t) >> 8;
        };
        const std::uint32_t top = lerp(row0[x0], row0[x1], ax);
        const std::uint32_t bot = lerp(row1[x0], row1[x1], ax);
        return 0x00FFFFFFu | (lerp(top, bot, ay) << 24);
    }
    // Texels of a picture are kept as 0xAARRGGBB, the layout of the scaler's fast path;
    // the blend is per channel, so swapping after it gives the same word.
    std::uint32_t unswizzle(std::uint32_t w) const {
        if (!t->bgra) return w;
        return (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
    }
    // The last point sampled whole and its value: a triangle of one colour takes a single
    // texel (most often the atlas's white one), and the next one mostly the same.
    mutable float last_u = 0, last_v = 0;
    mutable std::uint32_t last = 0;
    mutable bool has_last = false;
    void use(const SoftRaster::Texture* tex) {
        if (tex == t) return;
        t = tex;
        has_last = false;
    }
    std::uint32_t sample(float u, float v) const {
        if (!t) return 0xffffffffu;
        if (has_last && u == last_u && v == last_v) return last;
        last_u = u;
        last_v = v;
        has_last = true;
        return last = sample_at(u, v);
    }
    std::uint32_t sample_at(float u, float v) const {
        const double fu = static_cast<double>(u) * t->w * 256.0 - 128.0;
        const double fv = static_cast<double>(v) * t->h * 256.0 - 128.0;
        if (!(std::fabs(fu) < 1e12) || !(std::fabs(fv) < 1e12)) return at(0, 0);
        return at(static_cast<std::int64_t>(std::floor(fu)),
                  static_cast<std::int64_t>(std::floor(fv)));
    }
};

// Exact v / 255 rounded, on both 16-bit lanes of a word.
inline std::uint32_t div255_lanes(std::uint32_t v) {
    v += 0x00800080u;
    return ((v + ((v >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Straight-alpha source over: `src` is 0x00RRGGBB.
inline std::uint32_t blend(std::uint32_t dst, std::uint32_t src, std::uint32_t a) {
    if (a == 0) return dst;
    if (a == 255) return src;
    const std::uint32_t ia = 255 - a;
    const std::uint32_t rb = div255_lanes((src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * ia);
    const std::uint32_t g = div255(((src >> 8) & 255) * a + ((dst >> 8) & 255) * ia);
    return rb | (g << 8);
}

// Vertex colour (R | G<<8 | B<<16 | A<<24) modulated by a texel of the same layout,
// as 0x00RRGGBB and alpha.
inline std::uint32_t modulate(std::uint32_t col, std::uint32_t tex, std::uint32_t& alpha) {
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

// std::llround, exact and inline where the value lies well inside 64 bits (every value a
// drawable triangle makes); the library's own elsewhere. The integer part of a double is a
// double, and taking it off is exact.
inline std::int64_t round_half_away(double v) {
    if (!(std::fabs(v) < 0x1p62)) return std::llround(v);
    const auto i = static_cast<std::int64_t>(v);
    const double f = v - static_cast<double>(i);
    return i + (f >= 0.5) - (f <= -0.5);
}

// One attribute stepped along a row in 16.16 fixed point; left unset until a triangle
// makes its plane, as it makes only the planes it uses.
struct Stepper {
    double a0, dx, dy;  // value = a0 + dx * x + dy * y (pixel units)
    std::int64_t step;
    std::int64_t start(double x, double y) const {
        return round_half_away((a0 + dx * x + dy * y) * 65536.0);
    }
};

inline std::uint32_t channel(std::int64_t acc) {
    const std::int64_t v = (acc + 32768) >> 16;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// floor(a / b) for b > 0, in 32 bits where both fit: a 64-bit division costs several
// times as much, and a small triangle's edges need only small numbers.
inline std::int64_t floor_div_small(std::int64_t a, std::int64_t b) {
    if (a == static_cast<std::int32_t>(a) && b <= INT32_MAX) {
        const auto a32 = static_cast<std::int32_t>(a), b32 = static_cast<std::int32_t>(b);
        const std::int32_t q = a32 / b32;
        return q - ((a32 % b32 != 0) & (a32 < 0));
    }
    return floor_div(a, b);
}

// floor(n(y) / s) down the rows, where n grows by d a row: quotient and remainder are
// stepped, so a row costs no division.
struct EdgeWalk {
    std::int64_t q = std::int64_t(1) << 62, r = 0, s = 1, qd = 0, rd = 0;  // idle: far off
    void init(std::int64_t n, std::int64_t s_, std::int64_t d) {
        s = s_;
        q = floor_div_small(n, s);
        r = n - q * s;
        qd = floor_div_small(d, s);
        rd = d - qd * s;
    }
    void next() {
        q += qd;
        r += rd;
        const bool carry = r >= s;
        r -= carry ? s : 0;
        q += carry;
    }
};

void draw_triangle(Vtx v0, Vtx v1, Vtx v2, const Clip& clip, const Clip& part, const Sampler& smp,
                   std::uint32_t* buf, int stride) {
    std::int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    if (area == 0) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    // The pixels whose centres lie in the triangle's bounding box: every covered one does
    // (floor division by kSub is an arithmetic shift).
    const std::int64_t miny = std::min({v0.y, v1.y, v2.y});
    const std::int64_t maxy = std::max({v0.y, v1.y, v2.y});
    const std::int64_t minx = std::min({v0.x, v1.x, v2.x});
    const std::int64_t maxx = std::max({v0.x, v1.x, v2.x});
    const std::int64_t ys =
        std::max<std::int64_t>(part.y0, -((kSub / 2 - miny) >> kSubBits));  // ceil
    const std::int64_t ye = std::min<std::int64_t>(part.y1 - 1, (maxy - kSub / 2) >> kSubBits);
    const std::int64_t xs_box = std::max<std::int64_t>(clip.x0, -((kSub / 2 - minx) >> kSubBits));
    const std::int64_t xe_box = std::min<std::int64_t>(clip.x1 - 1, (maxx - kSub / 2) >> kSubBits);
    const std::int64_t xs_part = std::max<std::int64_t>(xs_box, part.x0);
    const std::int64_t xe_part = std::min<std::int64_t>(xe_box, part.x1 - 1);
    if (ys > ye || xs_part > xe_part) return;

    const bool flat_col = v0.col == v1.col && v0.col == v2.col;
    const bool flat_uv = v0.u == v1.u && v0.u == v2.u && v0.v == v1.v && v0.v == v2.v;
    std::uint32_t flat_src = 0, flat_a = 0;
    const std::uint32_t flat_tex = flat_uv ? smp.sample(v0.u, v0.v) : 0;
    if (flat_col && flat_uv) {
        flat_src = modulate(v0.col, flat_tex, flat_a);
        if (flat_a == 0) return;
    }

    // The edges, E(p) = dx*(py-ay) - dy*(px-ax) >= bias inside (the top-left rule). Along a
    // row E at pixel x is c0 + step * x with step = -dy * kSub, and c0 grows by dx * kSub a
    // row. With n = E(xs_box) - bias and s = |step|: an edge with step > 0 keeps
    // x >= xs_box - floor(n / s), one with step < 0 keeps x <= xs_box + floor(n / s), and
    // one with step 0 keeps or drops the whole row. A triangle has at most two of each
    // of the first kinds and one of the last; slots left idle bound nothing.
    EdgeWalk lo[2], hi[2];
    std::int64_t flat_n = 0, flat_d = 0;
    int nlo = 0, nhi = 0;
    const Vtx* ends[3][2] = {{&v1, &v2}, {&v2, &v0}, {&v0, &v1}};
    const std::int64_t py0 = ys * kSub + kSub / 2, px0 = xs_box * kSub + kSub / 2;
    for (const auto& end : ends) {
        const Vtx &a = *end[0], &b = *end[1];
        const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
        const std::int64_t bias = (dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1;
        const std::int64_t n = dx * (py0 - a.y) - dy * (px0 - a.x) - bias;
        if (dy == 0) {
            flat_n = n;
            flat_d = dx * kSub;
        } else if (dy < 0) {
            lo[nlo++].init(n, -dy * kSub, dx * kSub);
        } else {
            hi[nhi++].init(n, dy * kSub, dx * kSub);
        }
    }

    // Attribute planes over pixel positions, for the interpolated cases: made once the
    // triangle is known to cover a pixel of the part (many slivers of an anti-aliased
    // fringe cover none), false when the triangle is not drawn at all.
    Stepper pc[4], pu, pv;
    int vary[4], nvary = 0;
    std::uint32_t fixed_col = 0;
    bool fringe_plain = false;
    std::uint32_t fringe_src = 0;
    auto setup = [&] {
        if (flat_col && flat_uv) return true;
        const double ex1 = v1.fx - v0.fx, ey1 = v1.fy - v0.fy, ex2 = v2.fx - v0.fx,
                     ey2 = v2.fy - v0.fy;
        const double det = ex1 * ey2 - ey1 * ex2;
        if (!(std::fabs(det) > 1e-12)) return false;
        auto plane = [&](double a0, double a1, double a2) {
            const double d1 = a1 - a0, d2 = a2 - a0;
            Stepper p;
            p.dx = (d1 * ey2 - d2 * ey1) / det;
            p.dy = (d2 * ex1 - d1 * ex2) / det;
            p.a0 = a0 - p.dx * v0.fx - p.dy * v0.fy;
            p.step = round_half_away(std::clamp(p.dx * 65536.0, -1e15, 1e15));
            return p;
        };
        // A channel equal at the three corners has a plane of zero slopes through its value:
        // it is that value at every pixel, and needs no plane.
        if (!flat_col)
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t c0 = (v0.col >> (8 * k)) & 255, c1 = (v1.col >> (8 * k)) & 255,
                                    c2 = (v2.col >> (8 * k)) & 255;
                if (c0 == c1 && c0 == c2) {
                    fixed_col |= c0 << (8 * k);
                    continue;
                }
                pc[nvary] = plane(c0, c1, c2);
                vary[nvary++] = 8 * k;
            }
        if (!flat_uv) {
            // Texture coordinates in 1/256 texel, texel centres on multiples of 256.
            const double tw = smp.t ? smp.t->w * 256.0 : 256.0,
                         th = smp.t ? smp.t->h * 256.0 : 256.0;
            pu = plane(v0.u * tw - 128.0, v1.u * tw - 128.0, v2.u * tw - 128.0);
            pv = plane(v0.v * th - 128.0, v1.v * th - 128.0, v2.v * th - 128.0);
            const double lim = 1e12;
            if (!(std::fabs(pu.a0) < lim && std::fabs(pu.dx) < lim && std::fabs(pu.dy) < lim &&
                  std::fabs(pv.a0) < lim && std::fabs(pv.dx) < lim && std::fabs(pv.dy) < lim))
                return false;
        }

        // What an interpolated pixel is when only the alpha varies over an untextured triangle
        // (the fringe of every anti-aliased shape).
        if (!flat_col && flat_uv && nvary == 1 && vary[0] == 24) {
            std::uint32_t fringe_a = 0;
            fringe_src = modulate(fixed_col | 0xFF000000u, flat_tex, fringe_a);
            fringe_plain = fringe_a == 255;
        }
        return true;
    };

    // One row's pixels from x0 to xe; the row itself starts at xs.
    auto draw_row = [&](std::int64_t y, std::int64_t xs, std::int64_t x0, std::int64_t xe) {
        std::uint32_t* row = buf + static_cast<std::size_t>(y) * stride;
        if (flat_col && flat_uv) {
            if (flat_a == 255)
                fill_words(row + x0, row + xe + 1, flat_src);
            else
                for (std::int64_t x = x0; x <= xe; ++x) row[x] = blend(row[x], flat_src, flat_a);
            return;
        }
        const double cx = static_cast<double>(xs) + 0.5, cy = static_cast<double>(y) + 0.5;
        // Stepped on to x0 as the whole row steps to it (wrapping alike, should it).
        const auto skipped = static_cast<std::uint64_t>(x0 - xs);
        auto from = [&](const Stepper& p) {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(p.start(cx, cy)) +
                                             static_cast<std::uint64_t>(p.step) * skipped);
        };
        std::int64_t ac[4] = {0, 0, 0, 0}, au = 0, av = 0;
        for (int k = 0; k < nvary; ++k) ac[k] = from(pc[k]);
        if (fringe_plain) {
            const std::int64_t st = pc[0].step;
            for (std::int64_t x = x0; x <= xe; ++x, ac[0] += st)
                row[x] = blend(row[x], fringe_src, channel(ac[0]));
            return;
        }
        if (!flat_uv) {
            au = from(pu);
            av = from(pv);
        }
        for (std::int64_t x = x0; x <= xe; ++x) {
            std::uint32_t col = v0.col;
            if (!flat_col) {
                col = fixed_col;
                for (int k = 0; k < nvary; ++k) {
                    col |= channel(ac[k]) << vary[k];
                    ac[k] += pc[k].step;
                }
            }
            std::uint32_t tex = flat_tex;
            if (!flat_uv) {
                tex = smp.at(au >> 16, av >> 16);
                au += pu.step;
                av += pv.step;
            }
            std::uint32_t a;
            const std::uint32_t src = modulate(col, tex, a);
            row[x] = blend(row[x], src, a);
        }
    };
    // The rows, with the edges a triangle of this shape has: the spans of a stretch of rows
    // first, then (planes made if any) their pixels.
    auto rows = [&]<int Lo, int Hi>() {
        struct Span {
            std::int64_t y, xs, x0, xe;
        };
        constexpr int kSpans = 64;
        Span spans[kSpans];
        bool ready = false;
        for (std::int64_t y = ys; y <= ye;) {
            int n = 0;
            for (; y <= ye && n < kSpans; ++y) {
                std::int64_t xs = xs_box, xe = xe_part;
                bool skip = false;
                if constexpr (Lo + Hi == 2) {
                    skip = flat_n < 0;
                    flat_n += flat_d;
                }
                for (int k = 0; k < Lo; ++k) {
                    xs = std::max(xs, xs_box - lo[k].q);
                    lo[k].next();
                }
                for (int k = 0; k < Hi; ++k) {
                    xe = std::min(xe, xs_box + hi[k].q);
                    hi[k].next();
                }
                // The row starts at xs; the part of it drawn here at x0.
                const std::int64_t x0 = std::max(xs, xs_part);
                if (!skip && x0 <= xe) spans[n++] = {y, xs, x0, xe};
            }
            if (n == 0) continue;
            if (!ready && !setup()) return;
            ready = true;
            for (int i = 0; i < n; ++i) draw_row(spans[i].y, spans[i].xs, spans[i].x0, spans[i].xe);
        }
    };
    if (nlo == 2)
        rows.template operator()<2, 1>();
    else if (nhi == 2)
        rows.template operator()<1, 2>();
    else
        rows.template operator()<1, 1>();
}

}  // namespace

// The two triangles ImGui makes of an image, (a, b, c) and (a, c, d) with a at the top left
// and c at the bottom right, sides parallel to the axes, untinted, and texture coordinates
// growing with the pixel coordinates.
bool SoftRaster::is_image_quad(const Vtx t[3], const Vtx q[3]) {
    const Vtx &a = t[0], &b = t[1], &c = t[2], &d = q[2];
    auto same = [](const Vtx& x, const Vtx& y) {
        return x.fx == y.fx && x.fy == y.fy && x.u == y.u && x.v == y.v && x.col == y.col;
    };
    return same(q[0], a) && same(q[1], c) && a.col == 0xFFFFFFFFu && b.col == a.col &&
           c.col == a.col && d.col == a.col && a.fy == b.fy && b.fx == c.fx && c.fy == d.fy &&
           d.fx == a.fx && a.v == b.v && b.u == c.u && c.v == d.v && d.u == a.u && a.fx < c.fx &&
           a.fy < c.fy && a.u < c.u && a.v < c.v;
}

// The pictures of this frame's image rectangles, each kept from the frame before where its
// place, size and clip are the same (the remote view's stay put while its frames change).
void SoftRaster::plan_pictures() {
    std::vector<PicturePlan> next;
    next.reserve(quads_.size());
    for (QuadRef& qr : quads_) {
        const Cmd& c = cmds_[qr.cmd];
        Vtx t[3], q[3];
        qr.plan = SIZE_MAX;
        if (!load_triangle(c, qr.first, t) || !load_triangle(c, qr.first + 3, q)) continue;
        const PictureCorner a{t[0].x, t[0].y, t[0].fx, t[0].fy, t[0].u, t[0].v};
        const PictureCorner d{q[1].x, q[1].y, q[1].fx, q[1].fy, q[1].u, q[1].v};
        const PictureClip clip{c.clip.x0, c.clip.y0, c.clip.x1, c.clip.y1};
        auto same = [&](const PicturePlan& p) { return p.same(a, d, c.tex->w, c.tex->h, clip); };
        if (auto it = std::find_if(next.begin(), next.end(), same); it != next.end()) {
            qr.plan = static_cast<std::size_t>(it - next.begin());
        } else if (auto old = std::find_if(plans_.begin(), plans_.end(), same);
                   old != plans_.end()) {
            qr.plan = next.size();
            next.push_back(std::move(*old));
            plans_.erase(old);
        } else if (auto made = PicturePlan::make(a, d, c.tex->w, c.tex->h, clip)) {
            qr.plan = next.size();
            next.push_back(std::move(*made));
        }
    }
    plans_ = std::move(next);
}

const PicturePlan* SoftRaster::picture_plan(std::uint32_t cmd, std::uint32_t first) const {
    for (const QuadRef& qr : quads_)
        if (qr.cmd == cmd && qr.first == first)
            return qr.plan < plans_.size() ? &plans_[qr.plan] : nullptr;
    return nullptr;
}

int SoftRaster::default_threads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

SoftRaster::SoftRaster() = default;
SoftRaster::~SoftRaster() = default;

namespace {

bool all_white(const std::uint8_t* rgba, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if ((rgba[i * 4] & rgba[i * 4 + 1] & rgba[i * 4 + 2]) != 255) return false;
    return true;
}

bool all_opaque(const std::uint8_t* rgba, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (rgba[i * 4 + 3] != 255) return false;
    return true;
}

}  // namespace

TextureId SoftRaster::create_texture(int w, int h, const std::uint8_t* rgba, bool nearest) {
    if (w <= 0 || h <= 0) return nullptr;
    Texture t;
    t.w = w;
    t.h = h;
    t.nearest = nearest;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (rgba && all_white(rgba, n)) {
        // White with coverage (the font atlas): a quarter of the memory.
        t.alpha.resize(n);
        for (std::size_t i = 0; i < n; ++i) t.alpha[i] = rgba[i * 4 + 3];
    } else {
        t.texels.resize(n);
        // An opaque image sampled smoothly is a picture (the remote screen): kept in the
        // scaler's layout, so an unrotated rectangle of it is drawn by the scaler.
        t.bgra = rgba && !nearest && all_opaque(rgba, n);
        t.opaque = t.bgra;
        if (rgba) copy_texels(t.texels.data(), rgba, n, t.bgra);
    }
    const std::uintptr_t id = next_id_++;
    textures_.emplace(id, std::move(t));
    return reinterpret_cast<TextureId>(id);
}

bool SoftRaster::update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* rgba,
                                int stride) {
    auto it = textures_.find(reinterpret_cast<std::uintptr_t>(id));
    if (it == textures_.end() || !rgba) return false;
    Texture& t = it->second;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > t.w - w || y > t.h - h || stride < w * 4)
        return false;
    if (!t.alpha.empty()) {
        bool white = true;
        for (int r = 0; r < h && white; ++r)
            white =
                all_white(rgba + static_cast<std::size_t>(r) * stride, static_cast<std::size_t>(w));
        if (white) {
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    t.alpha[static_cast<std::size_t>(y + r) * t.w + x + c] =
                        rgba[static_cast<std::size_t>(r) * stride + c * 4 + 3];
            return true;
        }
        // Colour arrives: every texel in full from now on.
        t.texels.resize(t.alpha.size());
        for (std::size_t i = 0; i < t.alpha.size(); ++i)
            t.texels[i] = 0x00FFFFFFu | (static_cast<std::uint32_t>(t.alpha[i]) << 24);
        std::vector<std::uint8_t>().swap(t.alpha);
    }
    bool opaque = true;
    for (int r = 0; r < h; ++r)
        opaque &= copy_texels(&t.texels[static_cast<std::size_t>(y + r) * t.w + x],
                              rgba + static_cast<std::size_t>(r) * stride,
                              static_cast<std::size_t>(w), t.bgra);
    if (!opaque) t.opaque = false;
    return true;
}

bool SoftRaster::update_parts(TextureId id, std::span<const TexturePart> parts) {
    for (const TexturePart& p : parts)
        if (!update_texture(id, p.rect.x, p.rect.y, p.rect.w, p.rect.h, p.rgba, p.stride))
            return false;
    return true;
}

void SoftRaster::destroy_texture(TextureId id) {
    textures_.erase(reinterpret_cast<std::uintptr_t>(id));
}

void SoftRaster::render(const ImDrawData& dd, std::uint32_t* buf, int width, int height,
                        int threads) {
    const TextureRect whole{0, 0, width, height};
    draw(dd, buf, width, height, std::span<const TextureRect>(&whole, 1), std::nullopt, threads);
}

void SoftRaster::render_rects(const ImDrawData& dd, std::uint32_t* buf, int width, int height,
                              std::span<const TextureRect> rects, std::uint32_t clear_rgb,
                              int threads) {
    draw(dd, buf, width, height, rects, clear_rgb & 0xffffffu, threads);
}

namespace {

// Triangles are sorted into bands of this many rows, so a piece of the window looks only
// at the triangles that may reach its rows.
constexpr int kBandRows = 32;

}  // namespace

bool SoftRaster::load_triangle(const Cmd& c, unsigned first, Vtx out[3]) const {
    const ImDrawList* list = c.list;
    const ImDrawIdx* idx = list->IdxBuffer.Data;
    const ImDrawVert* vtx = list->VtxBuffer.Data;
    const unsigned vcount = static_cast<unsigned>(list->VtxBuffer.Size);
    for (int k = 0; k < 3; ++k) {
        const unsigned vi = c.cmd->VtxOffset + idx[c.cmd->IdxOffset + first + k];
        if (vi >= vcount) return false;
        const ImDrawVert& v = vtx[vi];
        const float px = (v.pos.x - off_.x) * sc_.x;
        const float py = (v.pos.y - off_.y) * sc_.y;
        if (!(std::fabs(px) < 1e6f) || !(std::fabs(py) < 1e6f)) return false;
        out[k].fx = px;
        out[k].fy = py;
        out[k].x = round_scaled(static_cast<double>(px) * kSub);
        out[k].y = round_scaled(static_cast<double>(py) * kSub);
        out[k].u = v.uv.x;
        out[k].v = v.uv.y;
        out[k].col = v.col;
    }
    return true;
}

void SoftRaster::draw(const ImDrawData& dd, std::uint32_t* buf, int width, int height,
                      std::span<const TextureRect> rects, std::optional<std::uint32_t> clear,
                      int threads) {
    if (!buf || width <= 0 || height <= 0) return;
    threads = std::clamp(threads, 1, 16);
    off_ = dd.DisplayPos;
    sc_ = dd.FramebufferScale;

    // The pieces: each rectangle, inside the window, cut at band edges.
    const int nbands = (height + kBandRows - 1) / kBandRows;
    pieces_.clear();
    band_lo_.assign(nbands, width);
    band_hi_.assign(nbands, 0);
    for (const TextureRect& r : rects) {
        const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
        const int x1 = std::min(width, r.x + std::max(0, r.w));
        const int y1 = std::min(height, r.y + std::max(0, r.h));
        if (x0 >= x1 || y0 >= y1) continue;
        for (int y = y0; y < y1;) {
            const int b = y / kBandRows;
            const int ye = std::min(y1, (b + 1) * kBandRows);
            pieces_.push_back({x0, y, x1, ye, b});
            band_lo_[b] = std::min(band_lo_[b], x0);
            band_hi_[b] = std::max(band_hi_[b], x1);
            y = ye;
        }
    }
    if (pieces_.empty()) return;
    // band_drawn_[b]: how many of the bands above b are drawn.
    band_drawn_.assign(nbands + 1, 0);
    for (int b = 0; b < nbands; ++b)
        band_drawn_[b + 1] = band_drawn_[b] + (band_lo_[b] < band_hi_[b] ? 1 : 0);
    std::sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) {
        return a.band != b.band ? a.band < b.band : a.x0 < b.x0;
    });

    // The commands, and each band's triangles in draw order.
    cmds_.clear();
    quads_.clear();
    if (bands_.size() < static_cast<std::size_t>(nbands)) bands_.resize(nbands);
    for (int b = 0; b < nbands; ++b) bands_[b].clear();
    for (int n = 0; n < dd.CmdListsCount; ++n) {
        const ImDrawList* list = dd.CmdLists[n];
        const unsigned icount = static_cast<unsigned>(list->IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            Cmd c{list, &cmd, {}, nullptr};
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
                const auto ci = static_cast<std::uint32_t>(cmds_.size());
                cmds_.push_back(c);
                for (int b = 0; b < nbands; ++b)
                    if (band_lo_[b] < band_hi_[b])
                        bands_[b].push_back({ci, 0, TriKind::Callback, 0, 0, width, height});
                continue;
            }
            auto to_int = [](float v, int lo, int hi) {
                if (!(v == v)) return lo;
                return static_cast<int>(
                    std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
            };
            c.clip.x0 = to_int((cmd.ClipRect.x - off_.x) * sc_.x, 0, width);
            c.clip.y0 = to_int((cmd.ClipRect.y - off_.y) * sc_.y, 0, height);
            c.clip.x1 = to_int((cmd.ClipRect.z - off_.x) * sc_.x, 0, width);
            c.clip.y1 = to_int((cmd.ClipRect.w - off_.y) * sc_.y, 0, height);
            if (c.clip.x0 >= c.clip.x1 || c.clip.y0 >= c.clip.y1) continue;
            if (cmd.IdxOffset + cmd.ElemCount > icount) continue;
            auto tex = textures_.find(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
            c.tex = tex == textures_.end() ? nullptr : &tex->second;
            const auto ci = static_cast<std::uint32_t>(cmds_.size());
            cmds_.push_back(c);
            const bool picture = c.tex && c.tex->picture();
            const ImDrawVert* vtx = list->VtxBuffer.Data;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const unsigned vcount = static_cast<unsigned>(list->VtxBuffer.Size);
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                // A box in whole pixels that holds every pixel the triangle may cover: the
                // drawing works out the exact one.
                const unsigned i0 = cmd.VtxOffset + idx[i], i1 = cmd.VtxOffset + idx[i + 1],
                               i2 = cmd.VtxOffset + idx[i + 2];
                if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
                const ImVec2 a = vtx[i0].pos, b = vtx[i1].pos, d = vtx[i2].pos;
                float y0 = std::min({a.y, b.y, d.y}), y1 = std::max({a.y, b.y, d.y});
                TriKind kind = TriKind::Triangle;
                if (!picture) {
                    // Most triangles lie in bands that are not drawn: found from the rows alone.
                    const float py0 = (y0 - off_.y) * sc_.y, py1 = (y1 - off_.y) * sc_.y;
                    if (!(py0 > -1e6f && py1 < 1e6f)) continue;
                    const int ys = std::max(c.clip.y0, floor_int(py0) - 1);
                    const int ye = std::min(c.clip.y1 - 1, floor_int(py1) + 1);
                    if (ys > ye || band_drawn_[ye / kBandRows + 1] == band_drawn_[ys / kBandRows])
                        continue;
                }
                float x0 = std::min({a.x, b.x, d.x}), x1 = std::max({a.x, b.x, d.x});
                if (picture && i + 5 < cmd.ElemCount) {
                    Vtx t[3], q[3];
                    if (load_triangle(c, i, t) && load_triangle(c, i + 3, q) &&
                        is_image_quad(t, q)) {
                        kind = TriKind::Quad;  // its box spans both triangles
                        const ImVec2 e = vtx[cmd.VtxOffset + idx[i + 5]].pos;
                        y0 = std::min(y0, e.y);
                        y1 = std::max(y1, e.y);
                        x0 = std::min(x0, e.x);
                        x1 = std::max(x1, e.x);
                    }
                }
                const unsigned first = i;
                if (kind == TriKind::Quad) {
                    quads_.push_back({ci, first, SIZE_MAX});
                    i += 3;
                }
                const float py0 = (y0 - off_.y) * sc_.y, py1 = (y1 - off_.y) * sc_.y;
                const float px0 = (x0 - off_.x) * sc_.x, px1 = (x1 - off_.x) * sc_.x;
                if (!(py0 > -1e6f && py1 < 1e6f && px0 > -1e6f && px1 < 1e6f)) continue;
                const int ys = std::max(c.clip.y0, floor_int(py0) - 1);
                const int ye = std::min(c.clip.y1 - 1, floor_int(py1) + 1);
                const int xs = std::max(c.clip.x0, floor_int(px0) - 1);
                const int xe = std::min(c.clip.x1 - 1, floor_int(px1) + 1);
                if (ys > ye || xs > xe) continue;
                for (int bi = ys / kBandRows; bi <= ye / kBandRows; ++bi)
                    if (xs < band_hi_[bi] && xe >= band_lo_[bi])
                        bands_[bi].push_back({ci, first, kind, xs, ys, xe, ye});
            }
        }
    }

    plan_pictures();

    // Each piece is drawn by one thread, in command order, so the result depends neither
    // on the split nor on the thread count.
    // Draws the band's triangles from `from` on inside `pc`, over the clear colour when
    // `fill` is set.
    auto draw_refs = [&](const Piece& pc, std::size_t from, bool fill) {
        if (pc.x0 >= pc.x1 || pc.y0 >= pc.y1) return;
        if (fill && clear)
            for (int y = pc.y0; y < pc.y1; ++y)
                fill_words(buf + static_cast<std::size_t>(y) * width + pc.x0,
                           buf + static_cast<std::size_t>(y) * width + pc.x1, *clear);
        const std::vector<TriRef>& refs = bands_[pc.band];
        Sampler smp;
        for (std::size_t k = from; k < refs.size(); ++k) {
            const TriRef& r = refs[k];
            if (r.x1 < pc.x0 || r.x0 >= pc.x1 || r.y1 < pc.y0 || r.y0 >= pc.y1) continue;
            const Cmd& c = cmds_[r.cmd];
            if (r.kind == TriKind::Callback) {
                c.cmd->UserCallback(c.list, c.cmd);
                continue;
            }
            const Clip clip{std::max(c.clip.x0, pc.x0), std::max(c.clip.y0, pc.y0),
                            std::min(c.clip.x1, pc.x1), std::min(c.clip.y1, pc.y1)};
            if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) continue;
            if (r.kind == TriKind::Quad) {
                if (const PicturePlan* plan = picture_plan(r.cmd, r.first)) {
                    plan->draw(c.tex->texels.data(), {clip.x0, clip.y0, clip.x1, clip.y1}, buf,
                               width);
                    continue;
                }
            }
            smp.use(c.tex);
            Vtx t[3];
            if (load_triangle(c, r.first, t))
                draw_triangle(t[0], t[1], t[2], c.clip, clip, smp, buf, width);
            // A rectangle the scaler cannot take is its two triangles.
            if (r.kind == TriKind::Quad && load_triangle(c, r.first + 3, t))
                draw_triangle(t[0], t[1], t[2], c.clip, clip, smp, buf, width);
        }
    };
    auto piece_work = [&](const Piece& pc) {
        // The last picture drawn over part of the piece replaces every pixel it covers, so
        // nothing under it needs drawing there (a draw callback before it still runs).
        const std::vector<TriRef>& refs = bands_[pc.band];
        for (std::size_t k = refs.size(); k-- > 0;) {
            const TriRef& r = refs[k];
            if (r.kind == TriKind::Callback) break;
            if (r.kind != TriKind::Quad || r.x1 < pc.x0 || r.x0 >= pc.x1 || r.y1 < pc.y0 ||
                r.y0 >= pc.y1)
                continue;
            const PicturePlan* plan = picture_plan(r.cmd, r.first);
            if (!plan) continue;
            const PictureClip& area = plan->area();
            const Piece in{std::max(pc.x0, area.x0), std::max(pc.y0, area.y0),
                           std::min(pc.x1, area.x1), std::min(pc.y1, area.y1), pc.band};
            if (in.x0 >= in.x1 || in.y0 >= in.y1) continue;
            draw_refs({pc.x0, pc.y0, pc.x1, in.y0, pc.band}, 0, true);
            draw_refs({pc.x0, in.y1, pc.x1, pc.y1, pc.band}, 0, true);
            draw_refs({pc.x0, in.y0, in.x0, in.y1, pc.band}, 0, true);
            draw_refs({in.x1, in.y0, pc.x1, in.y1, pc.band}, 0, true);
            draw_refs(in, k, false);
            return;
        }
        draw_refs(pc, 0, true);
    };
    std::atomic<std::size_t> next{0};
    WorkerErrors errors;
    auto work = [&] {
        errors.run([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < pieces_.size();) piece_work(pieces_[i]);
        });
    };
    // A small damage is not worth waking every worker for.
    std::size_t area = 0;
    for (const Piece& pc : pieces_)
        area += static_cast<std::size_t>(pc.x1 - pc.x0) * static_cast<std::size_t>(pc.y1 - pc.y0);
    const std::size_t workers = std::min<std::size_t>(
        {static_cast<std::size_t>(threads), pieces_.size(), std::max<std::size_t>(1, area >> 16)});
    if (workers <= 1) {
        for (const Piece& pc : pieces_) piece_work(pc);
        return;
    }
    if (!pool_ || pool_threads_ != threads) {
        pool_ = std::make_unique<WorkerPool>(static_cast<std::size_t>(threads), "tavro-raster");
        pool_threads_ = threads;
    }
    pool_->run(workers, [&](std::size_t) { work(); });
    errors.rethrow();  // a piece that threw (a draw callback) fails the frame on this thread
}

}  // namespace tavro
