#pragma once
// Colours as the interface describes them: 8-bit RGBA with premultiplied alpha, and the
// two operations every widget uses on them. ImGui blends straight alpha, so colours are
// converted once, where the painter hands them to a draw list (to_imgui).
#include <cstdint>

namespace tavro::ui {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const Rgba&) const = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Rgba rgb(std::uint32_t hex) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
            static_cast<std::uint8_t>(hex), 255};
}

inline constexpr Rgba kBlack = {0, 0, 0, 255};
inline constexpr Rgba kWhite = {255, 255, 255, 255};
inline constexpr Rgba kTransparent = {0, 0, 0, 0};

// round(x * n / 255) exactly, in integers.
constexpr std::uint8_t mul255(unsigned x, unsigned n) {
    const unsigned t = x * n + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// "C at alpha N": the colour channels of `c` premultiplied by N; the alpha `c` had is
// ignored.
constexpr Rgba at_alpha(Rgba c, std::uint8_t n) {
    return {mul255(c.r, n), mul255(c.g, n), mul255(c.b, n), n};
}

// Every channel, alpha included, scaled by n / 255: a premultiplied colour faded.
constexpr Rgba scaled(Rgba c, std::uint8_t n) {
    return {mul255(c.r, n), mul255(c.g, n), mul255(c.b, n), mul255(c.a, n)};
}

// The linear per-channel mix from a (t = 0) to b (t = 1), t clamped, halves rounded away
// from zero, the result premultiplied again when it is translucent.
Rgba blend_color(Rgba a, Rgba b, float t);

// The straight-alpha ImU32 (IM_COL32 layout) of a premultiplied colour, its alpha further
// multiplied by `opacity` (0..1).
std::uint32_t to_imgui(Rgba c, float opacity = 1.0f);

}  // namespace tavro::ui
