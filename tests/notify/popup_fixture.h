#pragma once
// Shared by the card tests: the embedded fonts, a stand-in mascot mask (a disc, until the
// silhouette rasteriser is wired in), pixel access, and pictures written for looking at
// when TAVRO_SHOT_DIR is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/popup_paint.h"
#include "ui/toolkit/fonts.h"

namespace tavro::test {

inline platform::PopupFonts popup_fonts() {
    return {ui::font_file(ui::FontFamily::Proportional), ui::font_file(ui::FontFamily::Bold),
            ui::font_file(ui::FontFamily::Monospace)};
}

inline std::vector<std::uint8_t> disc_mask(int n) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(n) * n);
    const float c = n / 2.0f, r = n * 0.45f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = x + 0.5f - c, dy = y + 0.5f - c;
            const float d = r - std::sqrt(dx * dx + dy * dy);
            m[static_cast<std::size_t>(y) * n + x] =
                static_cast<std::uint8_t>(std::clamp(d + 0.5f, 0.0f, 1.0f) * 255);
        }
    return m;
}

inline platform::Rgb pixel(const RgbaImage& img, int x, int y) {
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
}

inline void keep_picture(const RgbaImage& img, const std::string& name) {
    const char* dir = std::getenv("TAVRO_SHOT_DIR");
    if (!dir || !*dir) return;
    EXPECT_TRUE(write_png(std::string(dir) + "/" + name + ".png", img));
}

}  // namespace tavro::test

namespace tavro::platform {
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
}  // namespace tavro::platform
