#include "platform/picture_scale.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

constexpr std::int64_t kSub = 256;  // the rasteriser's sub-pixel steps

inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}
inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return -floor_div(-a, b);
}

// The sampler's blend of two texels, t in 0..256: per channel (p * (256 - t) + q * t) >> 8.
inline std::uint32_t lerp_texel(std::uint32_t a, std::uint32_t b, std::uint32_t t) {
    const std::uint32_t s = 256 - t;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * s + (b & 0x00FF00FFu) * t) >> 8) & 0x00FF00FFu;
    const std::uint32_t ga =
        ((((a >> 8) & 0x00FF00FFu) * s + ((b >> 8) & 0x00FF00FFu) * t) >> 8) & 0x00FF00FFu;
    return rb | (ga << 8);
}

using Plane = PicturePlan::Plane;
using Edge = PicturePlan::Edge;
using Tri = PicturePlan::Tri;

// The triangle (v0, v1, v2) with its edges and attribute planes, worked out as the
// rasteriser works them out for an untinted textured triangle; false when it draws nothing.
bool make_tri(const PictureCorner& v0, const PictureCorner& v1, const PictureCorner& v2, int tw,
              int th, Tri& t) {
    const std::int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    if (area <= 0) return false;  // the rectangle's triangles wind this way or are empty
    t.miny = std::min({v0.y, v1.y, v2.y});
    t.maxy = std::max({v0.y, v1.y, v2.y});
    t.minx = std::min({v0.x, v1.x, v2.x});
    t.maxx = std::max({v0.x, v1.x, v2.x});
    auto make_edge = [](const PictureCorner& a, const PictureCorner& b) {
        Edge e{a.x, a.y, b.x - a.x, b.y - a.y, 0};
        const bool top_left = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.bias = top_left ? 0 : 1;
        return e;
    };
    t.edges[0] = make_edge(v1, v2);
    t.edges[1] = make_edge(v2, v0);
    t.edges[2] = make_edge(v0, v1);
    // In the rasteriser's own order of operations, so every bit agrees.
    const double ex1 = v1.fx - v0.fx, ey1 = v1.fy - v0.fy, ex2 = v2.fx - v0.fx, ey2 = v2.fy - v0.fy;
    const double det = ex1 * ey2 - ey1 * ex2;
    if (!(std::fabs(det) > 1e-12)) return false;
    auto plane = [&](double a0, double a1, double a2) {
        const double d1 = a1 - a0, d2 = a2 - a0;
        Plane p;
        p.dx = (d1 * ey2 - d2 * ey1) / det;
        p.dy = (d2 * ex1 - d1 * ex2) / det;
        p.a0 = a0 - p.dx * v0.fx - p.dy * v0.fy;
        p.step = static_cast<std::int64_t>(std::llround(std::clamp(p.dx * 65536.0, -1e15, 1e15)));
        return p;
    };
    const double tw256 = tw * 256.0, th256 = th * 256.0;
    t.pu = plane(v0.u * tw256 - 128.0, v1.u * tw256 - 128.0, v2.u * tw256 - 128.0);
    t.pv = plane(v0.v * th256 - 128.0, v1.v * th256 - 128.0, v2.v * th256 - 128.0);
    const double lim = 1e12;
    return std::fabs(t.pu.a0) < lim && std::fabs(t.pu.dx) < lim && std::fabs(t.pu.dy) < lim &&
           std::fabs(t.pv.a0) < lim && std::fabs(t.pv.dx) < lim && std::fabs(t.pv.dy) < lim;
}

// The plane's value at a pixel centre in 16.16, as the rasteriser starts a row with it.
inline std::int64_t start(const Plane& p, std::int64_t x, std::int64_t y) {
    const double cx = static_cast<double>(x) + 0.5, cy = static_cast<double>(y) + 0.5;
    return static_cast<std::int64_t>(std::llround((p.a0 + p.dx * cx + p.dy * cy) * 65536.0));
}

// One source row blended across: for each column, its two texels weighted, kept as four
// 16-bit channels.
void blend_row(const std::uint32_t* row, const std::int32_t* first, const std::uint16_t* weights,
               int n, std::uint16_t* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto pair = [&](int k) {
        const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[k]));
        return _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k * 8)));
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = pair(i), pb = pair(i + 1), pc = pair(i + 2), pd = pair(i + 3);
        const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi64(pa, pb), _mm_unpackhi_epi64(pa, pb));
        const __m128i s1 = _mm_add_epi16(_mm_unpacklo_epi64(pc, pd), _mm_unpackhi_epi64(pc, pd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_srli_epi16(s0, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4 + 8), _mm_srli_epi16(s1, 8));
    }
    for (; i + 2 <= n; i += 2) {
        const __m128i pa = pair(i), pb = pair(i + 1);
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(pa, pb), _mm_unpackhi_epi64(pa, pb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_srli_epi16(sum, 8));
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t p = row[first[i]], q = row[first[i] + 1];
        const std::uint32_t s = weights[i * 8], t = weights[i * 8 + 4];
        for (int k = 0; k < 4; ++k)
            out[i * 4 + k] = static_cast<std::uint16_t>(
                (((p >> (8 * k)) & 255) * s + ((q >> (8 * k)) & 255) * t) >> 8);
    }
}

// Output columns [from, to) of a row: two blended source rows mixed by `ay`.
void mix_rows(const std::uint16_t* top, const std::uint16_t* bot, std::uint32_t ay, int from,
              int to, std::uint32_t* dst) {
    int x = from;
#if defined(__SSE2__)
    const __m128i wt = _mm_set1_epi16(static_cast<short>(ay));
    const __m128i ws = _mm_set1_epi16(static_cast<short>(256 - ay));
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    auto two = [&](int at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at * 4));
        if (ay == 0) return a;
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bot + at * 4));
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, ws), _mm_mullo_epi16(b, wt)), 8);
    };
    for (; x + 4 <= to; x += 4) {
        const __m128i px = _mm_and_si128(_mm_packus_epi16(two(x), two(x + 2)), mask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), px);
    }
#endif
    for (; x < to; ++x) {
        std::uint32_t px = 0;
        for (int k = 0; k < 3; ++k)
            px |= ((top[x * 4 + k] * (256 - ay) + bot[x * 4 + k] * ay) >> 8) << (8 * k);
        dst[x] = px;
    }
}

}  // namespace

std::optional<PicturePlan> PicturePlan::make(const PictureCorner& a, const PictureCorner& c,
                                             int tex_w, int tex_h, const PictureClip& clip) {
    // Two texels side by side are read at once, so a picture one texel wide is left to the
    // triangle path.
    if (tex_w < 2 || tex_h < 1) return std::nullopt;
    PicturePlan p;
    p.a_ = a;
    p.c_ = c;
    p.w_ = tex_w;
    p.h_ = tex_h;
    p.clip_ = clip;
    const PictureCorner b{c.x, a.y, c.fx, a.fy, c.u, a.v};
    const PictureCorner d{a.x, c.y, a.fx, c.fy, a.u, c.v};
    if (!make_tri(a, b, c, tex_w, tex_h, p.tris_[0]) ||
        !make_tri(a, c, d, tex_w, tex_h, p.tris_[1]))
        return std::nullopt;
    // The columns and rows whose centres lie inside, as both triangles' edges decide it.
    PictureClip& ar = p.area_;
    ar.x0 = static_cast<int>(std::max<std::int64_t>(clip.x0, ceil_div(a.x - kSub / 2, kSub)));
    ar.x1 = static_cast<int>(std::min<std::int64_t>(clip.x1, ceil_div(c.x - kSub / 2, kSub)));
    ar.y0 = static_cast<int>(std::max<std::int64_t>(clip.y0, ceil_div(a.y - kSub / 2, kSub)));
    ar.y1 = static_cast<int>(std::min<std::int64_t>(clip.y1, ceil_div(c.y - kSub / 2, kSub)));
    if (ar.x0 >= ar.x1 || ar.y0 >= ar.y1) return std::nullopt;
    // The texture coordinate across must not depend on the row, the one down not on the
    // column, and both triangles must step alike: then a column's weights hold for every row
    // and a row's for every column. It is so for the rectangle; anything else goes the
    // triangle path.
    const Tri &t1 = p.tris_[0], &t2 = p.tris_[1];
    if (t1.pu != t2.pu || t1.pv != t2.pv || t1.pu.dy != 0 || t1.pv.dx != 0 || t1.pv.step != 0)
        return std::nullopt;
    // Coordinates far out of the picture would only clamp; they must stay clear of overflow.
    const double reach = std::fabs(t1.pu.a0) + std::fabs(t1.pu.dx) * (std::abs(ar.x1) + 1.0);
    const double down = std::fabs(t1.pv.a0) + std::fabs(t1.pv.dy) * (std::abs(ar.y1) + 1.0);
    if (!(reach < 1e9 && down < 1e9)) return std::nullopt;

    p.pu_step_ = t1.pu.step;
    p.s_ref_ = start(t2.pu, ar.x0, ar.y0);
    const int n = ar.x1 - ar.x0;
    p.first_.resize(n);
    p.weights_.resize(static_cast<std::size_t>(n) * 8);
    p.frac_.resize(n);
    for (int i = 0; i < n; ++i) {
        const std::int64_t acc = p.acc(ar.x0 + i);
        const std::int64_t fu = std::clamp<std::int64_t>(acc >> 16, -512, tex_w * 256ll + 512);
        const int iu = static_cast<int>(fu);
        int x0 = iu >> 8;
        std::uint32_t t = static_cast<std::uint32_t>(iu & 255);
        const int x1 = std::clamp(x0 + 1, 0, tex_w - 1);
        x0 = std::clamp(x0, 0, tex_w - 1);
        // Two neighbours are read from the first; at an edge, where the sampler blends a
        // texel with itself, the same texel comes out of a pair that weighs it alone.
        int first = x0;
        if (x1 == x0) {
            t = x0 == 0 ? 0 : 256;
            first = x0 == 0 ? 0 : x0 - 1;
        }
        p.first_[i] = first;
        for (int k = 0; k < 4; ++k) {
            p.weights_[i * 8 + k] = static_cast<std::uint16_t>(256 - t);
            p.weights_[i * 8 + 4 + k] = static_cast<std::uint16_t>(t);
        }
        p.frac_[i] = static_cast<std::uint16_t>(acc & 0xFFFF);
    }
    return p;
}

bool PicturePlan::same(const PictureCorner& a, const PictureCorner& c, int tex_w, int tex_h,
                       const PictureClip& clip) const {
    return a == a_ && c == c_ && tex_w == w_ && tex_h == h_ && clip == clip_;
}

bool PicturePlan::span(const Tri& t, const PictureClip& clip, std::int64_t y, std::int64_t& xs,
                       std::int64_t& xe) {
    const std::int64_t ys = std::max<std::int64_t>(clip.y0, floor_div(t.miny - kSub / 2, kSub));
    const std::int64_t ye =
        std::min<std::int64_t>(clip.y1 - 1, floor_div(t.maxy - kSub / 2, kSub) + 1);
    if (y < ys || y > ye) return false;
    xs = std::max<std::int64_t>(clip.x0, floor_div(t.minx - kSub / 2, kSub));
    xe = std::min<std::int64_t>(clip.x1 - 1, floor_div(t.maxx - kSub / 2, kSub) + 1);
    const std::int64_t py = y * kSub + kSub / 2;
    for (const Edge& e : t.edges) {
        const std::int64_t c0 = e.dx * (py - e.ay) - e.dy * (kSub / 2 - e.ax);
        const std::int64_t step = -e.dy * kSub;
        if (step == 0) {
            if (c0 < e.bias) return false;
        } else if (step > 0) {
            xs = std::max(xs, -floor_div(c0 - e.bias, step));
        } else {
            xe = std::min(xe, floor_div(c0 - e.bias, -step));
        }
    }
    return xs <= xe;
}

std::uint32_t PicturePlan::sample(const std::uint32_t* texels, std::int64_t fu,
                                  std::int64_t fv) const {
    fu = std::clamp<std::int64_t>(fu, -512, static_cast<std::int64_t>(w_) * 256 + 512);
    fv = std::clamp<std::int64_t>(fv, -512, static_cast<std::int64_t>(h_) * 256 + 512);
    const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
    int x0 = iu >> 8, y0 = iv >> 8;
    const std::uint32_t ax = static_cast<std::uint32_t>(iu & 255);
    const std::uint32_t ay = static_cast<std::uint32_t>(iv & 255);
    const int x1 = std::clamp(x0 + 1, 0, w_ - 1), y1 = std::clamp(y0 + 1, 0, h_ - 1);
    x0 = std::clamp(x0, 0, w_ - 1);
    y0 = std::clamp(y0, 0, h_ - 1);
    const std::uint32_t* row0 = texels + static_cast<std::size_t>(y0) * w_;
    const std::uint32_t* row1 = texels + static_cast<std::size_t>(y1) * w_;
    const std::uint32_t top = lerp_texel(row0[x0], row0[x1], ax);
    const std::uint32_t bot = lerp_texel(row1[x0], row1[x1], ax);
    return lerp_texel(top, bot, ay) & 0x00FFFFFFu;
}

void PicturePlan::draw(const std::uint32_t* texels, const PictureClip& piece, std::uint32_t* buf,
                       int stride) const {
    const int cx0 = std::max(piece.x0, area_.x0), cx1 = std::min(piece.x1, area_.x1);
    const int ry0 = std::max(piece.y0, area_.y0), ry1 = std::min(piece.y1, area_.y1);
    if (cx0 >= cx1 || ry0 >= ry1) return;
    const int n = cx1 - cx0;
    const int off = cx0 - area_.x0;  // the piece's first column in the tables
    // The two source rows last blended, for the rows below that share them.
    thread_local std::vector<std::uint16_t> store;
    const std::size_t cells = static_cast<std::size_t>(n) * 4;
    if (store.size() < 2 * cells) store.resize(2 * cells);
    std::uint16_t* rows[2] = {store.data(), store.data() + cells};
    int held[2] = {-1, -1};
    // Source row `r`, blended; the row `keep` stays held if it is.
    auto blended = [&](int r, int keep) -> const std::uint16_t* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == r) return rows[k];
        const int k = held[0] != keep ? 0 : 1;
        blend_row(texels + static_cast<std::size_t>(r) * w_, first_.data() + off,
                  weights_.data() + static_cast<std::size_t>(off) * 8, n, rows[k]);
        held[k] = r;
        return rows[k];
    };
    const Tri& tv = tris_[1];
    for (int y = ry0; y < ry1; ++y) {
        // The row's texture coordinate down: the same all along the row.
        const std::int64_t fv =
            std::clamp<std::int64_t>(start(tv.pv, area_.x0, y) >> 16, -512, h_ * 256ll + 512);
        const int iv = static_cast<int>(fv);
        const std::uint32_t ay = static_cast<std::uint32_t>(iv & 255);
        const int r1 = std::clamp((iv >> 8) + 1, 0, h_ - 1);
        const int r0 = std::clamp(iv >> 8, 0, h_ - 1);
        const std::uint16_t* top = blended(r0, r1);
        const std::uint16_t* bot = ay != 0 ? blended(r1, r0) : top;
        std::uint32_t* out = buf + static_cast<std::size_t>(y) * stride;
        for (const Tri& t : tris_) {
            std::int64_t xs, xe;
            if (!span(t, clip_, y, xs, xe)) continue;
            // Where this triangle's row starts, its stepped coordinate differs from the
            // table's by a constant: the columns whose low bits carry over get their own.
            const std::int64_t diff = start(t.pu, xs, y) - s_ref_ - (xs - area_.x0) * pu_step_;
            const std::int64_t ds = std::max<std::int64_t>(xs, cx0);
            const std::int64_t de = std::min<std::int64_t>(xe + 1, cx1);
            if (ds >= de) continue;
            mix_rows(top, bot, ay, static_cast<int>(ds - cx0), static_cast<int>(de - cx0),
                     out + cx0);
            if (diff == 0) continue;
            if (diff >= 65536 || diff <= -65536) {
                for (std::int64_t x = ds; x < de; ++x)
                    out[x] = sample(texels, (acc(x) + diff) >> 16, fv);
                continue;
            }
            // A column carries over where its low bits reach past 65535 (diff > 0) or below 0.
            const int lim = diff > 0 ? static_cast<int>(65536 - diff) : static_cast<int>(-diff);
            const std::uint16_t* fr = frac_.data() - area_.x0;
            std::int64_t x = ds;
#if defined(__SSE2__)
            const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i limv = _mm_set1_epi16(static_cast<short>(lim ^ 0x8000));
            for (; x + 8 <= de; x += 8) {
                const __m128i f =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fr + x)), bias);
                const __m128i below = _mm_cmplt_epi16(f, limv);
                int hits = _mm_movemask_epi8(below);
                if (diff > 0) hits ^= 0xFFFF;
                // Two bits a column: keep one of each.
                for (hits &= 0x5555; hits; hits &= hits - 1) {
                    const std::int64_t at = x + __builtin_ctz(hits) / 2;
                    out[at] = sample(texels, (acc(at) + diff) >> 16, fv);
                }
            }
#endif
            for (; x < de; ++x) {
                if (diff > 0 ? fr[x] < lim : fr[x] >= lim) continue;
                out[x] = sample(texels, (acc(x) + diff) >> 16, fv);
            }
        }
    }
}

}  // namespace tavro
