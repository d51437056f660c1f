// Pixel arithmetic for the scripted session's checks (see pictures.h).
#include "tools/session_run/pictures.h"

#include <algorithm>
#include <cstdlib>

namespace tavro::session_run {

namespace {

// Scans RGBA pictures, stored as four bytes per pixel in unpadded rows, and turns them into
// bounding boxes or difference scores. The box finders clip the requested area to the picture and
// grow a box around the matching pixels. The scores compare two pictures pixel by pixel through
// such boxes. Pixel access has no bounds check, so coordinates must already lie inside the
// picture.
const std::uint8_t* px(const RgbaImage& img, int x, int y) {
    return &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

// The weights 3, 6 and 1 add up to 10, so the result stays within 0-255; pure green gives 1530 /
// 10 = 153.
int luma(const std::uint8_t* p) {
    return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
}

}  // namespace

std::optional<Box> find_pixels(const RgbaImage& img, Box area,
                               const std::function<bool(int, int, int)>& pick, int min_pixels) {
    int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1, n = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.h, img.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.w, img.width); ++x) {
            const auto* p = px(img, x, y);
            if (!pick(p[0], p[1], p[2])) continue;
            ++n;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    if (n < min_pixels) return std::nullopt;
    // Both corners are inclusive, hence the + 1: matches from x = 10 to x = 14 give a width of 5.
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::optional<Box> find_colour(const RgbaImage& img, int r, int g, int b, int tol, int min_pixels) {
    return find_pixels(
        img, {0, 0, img.width, img.height},
        [&](int pr, int pg, int pb) {
            return std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol;
        },
        min_pixels);
}

double frame_difference(const RgbaImage& host, const RgbaImage& viewer, Box frame) {
    double sum = 0;
    long n = 0;
    // Sample the inner part: the frame's edge pixels blend with the view's background.
    for (int y = frame.y + 2; y < frame.y + frame.h - 2; y += 3)
        for (int x = frame.x + 2; x < frame.x + frame.w - 2; x += 3) {
            if (x < 0 || y < 0 || x >= viewer.width || y >= viewer.height) continue;
            // Nearest-pixel scaling: with a host 1920 wide and a frame 960 wide at x = 100, viewer
            // x = 102 reads host x = 2 * 1920 / 960 = 4.
            const int hx = std::clamp((x - frame.x) * host.width / frame.w, 0, host.width - 1);
            const int hy = std::clamp((y - frame.y) * host.height / frame.h, 0, host.height - 1);
            const auto* a = px(viewer, x, y);
            const auto* b = px(host, hx, hy);
            for (int c = 0; c < 3; ++c) sum += std::abs(a[c] - b[c]);
            n += 3;
        }
    // With no samples, as when the frame is at most 4 pixels wide or lies outside the viewer, the
    // greatest difference is returned, so it cannot pass as a match.
    return n ? sum / static_cast<double>(n) : 255.0;
}

std::optional<Box> ink_box(const RgbaImage& img, Box area, int level) {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.h, img.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.w, img.width); ++x) {
            if (luma(px(img, x, y)) <= level) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    // Scanned x values start at 0 or above, so a negative x1 means that no pixel was lit.
    if (x1 < 0) return std::nullopt;
    return Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

double ink_mismatch(const RgbaImage& a, Box ia, const RgbaImage& b, Box ib, int level) {
    if (std::abs(ia.w - ib.w) > 2 || std::abs(ia.h - ib.h) > 2) return 1.0;
    const int w = std::min(ia.w, ib.w), h = std::min(ia.h, ib.h);
    if (w <= 0 || h <= 0) return 1.0;
    long lit = 0, differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool pa = luma(px(a, ia.x + x, ia.y + y)) > level;
            const bool pb = luma(px(b, ib.x + x, ib.y + y)) > level;
            lit += pa || pb;
            differ += pa != pb;
        }
    // Dividing by the pixels lit in either crop keeps the dark background from diluting the score:
    // 10 differing out of 200 lit gives 0.05. Two blank crops count as wholly different.
    return lit ? static_cast<double>(differ) / static_cast<double>(lit) : 1.0;
}

}  // namespace tavro::session_run
