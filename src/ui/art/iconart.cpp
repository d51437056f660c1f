/*
 * Draws the icon by testing points against shape formulas. For each pixel, render_app_icon spreads
 * a 6 x 6 grid of sample points, turns each back by the angle into the drawing's own coordinates,
 * asks sample for the colour there and averages the 36 answers, which gives smooth edges. Nothing
 * is kept between calls.
 */
#include "ui/art/iconart.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

struct Rgba {
    float r, g, b, a;
};

constexpr Rgba kBody{0xFF, 0x7A, 0x59, 255};
constexpr Rgba kWhite{0xFF, 0xFF, 0xFF, 255};
constexpr Rgba kPupil{0x0B, 0x16, 0x20, 255};
constexpr Rgba kNone{0, 0, 0, 0};

Rgba sample(float u, float w) {
    // Shapes are tested front to back and the first hit wins: pupil, eye white, head, arm tips.
    const float eyes[2] = {-0.24f, 0.24f};
    for (float ex : eyes) {
        const float d = std::hypot(u - ex, w - (-0.14f));
        if (d <= 0.075f) return kPupil;
        if (d <= 0.15f) return kWhite;
    }
    const float hu = u / 0.6f, hw = (w + 0.1f) / 0.56f;
    if (hu * hu + hw * hw <= 1.0f) return kBody;
    const float arms[4] = {-0.42f, -0.14f, 0.14f, 0.42f};
    for (float ax : arms)
        if (std::hypot(u - ax, w - 0.48f) <= 0.115f) return kBody;
    return kNone;
}

std::uint8_t to_byte(float v) {
    const float r = std::round(v);  // halves away from zero
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

}  // namespace

RgbaImage render_app_icon(unsigned size, float angle) {
    if (size == 0 || size > 4096) return {};
    const int n = static_cast<int>(size);
    RgbaImage img(n, n);
    const float s = std::sin(angle), c = std::cos(angle);
    const float fn = static_cast<float>(n);
    for (int r = 0; r < n; ++r) {
        for (int q = 0; q < n; ++q) {
            float sr = 0, sg = 0, sb = 0, sa = 0;
            for (int j = 0; j < 6; ++j) {
                const float Y = 2.0f * (static_cast<float>(r) + (j + 0.5f) / 6.0f) / fn - 1.0f;
                for (int k = 0; k < 6; ++k) {
                    const float X = 2.0f * (static_cast<float>(q) + (k + 0.5f) / 6.0f) / fn - 1.0f;
                    // The divisor enlarges the drawing: the head's half-width of 0.6 reaches about
                    // 0.92 of the half-image.
                    const float u = (X * c + Y * s) / 1.5298804f;
                    const float w = (Y * c - X * s) / 1.5298804f - 0.03250003f;
                    const Rgba px = sample(u, w);
                    // Weighting by alpha keeps the black of clear samples out of the edges: 9 body
                    // samples of 36 give the full body colour at alpha 64.
                    const float a = px.a / 255.0f;
                    sr += px.r * a;
                    sg += px.g * a;
                    sb += px.b * a;
                    sa += a;
                }
            }
            // Skipping a fully clear pixel avoids dividing by zero.
            if (sa == 0) continue;
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(r) * n + q) * 4];
            p[0] = to_byte(sr / sa);
            p[1] = to_byte(sg / sa);
            p[2] = to_byte(sb / sa);
            p[3] = to_byte(sa / 36.0f * 255.0f);
        }
    }
    return img;
}

}  // namespace tavro
