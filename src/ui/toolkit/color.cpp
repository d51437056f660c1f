// Colour blending and the premultiplied-to-straight conversion at the draw-list boundary.
#include "ui/toolkit/color.h"

#include <algorithm>
#include <cmath>

namespace tavro::ui {

// Mixes colours channel by channel, and turns premultiplied colours into the packed straight-alpha
// values ImGui draws with.
Rgba blend_color(Rgba a, Rgba b, float t) {
    if (!(t >= 0.0f)) t = 0.0f;  // NaN too
    if (t > 1.0f) t = 1.0f;
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        const float v = std::round(static_cast<float>(x) + (static_cast<float>(y) - x) * t);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    const std::uint8_t alpha = mix(a.a, b.a);
    if (alpha == 0) return kTransparent;
    const Rgba c{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), alpha};
    if (alpha == 255) return c;
    return {mul255(c.r, alpha), mul255(c.g, alpha), mul255(c.b, alpha), alpha};
}

std::uint32_t to_imgui(Rgba c, float opacity) {
    if (!(opacity > 0.0f) || c.a == 0) return 0;
    if (opacity > 1.0f) opacity = 1.0f;
    // Divides the alpha back out, rounding to nearest: x = 64 at a = 128 gives (16320 + 64) / 128
    // = 128. The cap catches a channel larger than its alpha. Opacity scales only the alpha, since
    // straight colour channels do not carry it.
    auto unmul = [a = c.a](std::uint8_t x) -> std::uint32_t {
        if (a == 255) return x;
        const unsigned v = (static_cast<unsigned>(x) * 255 + a / 2) / a;
        return v > 255 ? 255 : v;
    };
    const auto alpha = static_cast<std::uint32_t>(std::lround(static_cast<float>(c.a) * opacity));
    return unmul(c.r) | (unmul(c.g) << 8) | (unmul(c.b) << 16) | (alpha << 24);
}

}  // namespace tavro::ui
