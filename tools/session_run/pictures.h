#pragma once
// What the scripted session reads from pictures of the two screens: where the probe
// window's flat colour lies, whether the viewer shows the host's screen, and whether two
// crops show the same text. Plain pixel arithmetic on RGBA images.
#include <functional>
#include <optional>
#include <string>

#include "platform/image.h"

namespace tavro::session_run {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// The bounding box of the pixels of `area` whose (r, g, b) passes `pick`, when at least
// `min_pixels` of them are found.
std::optional<Box> find_pixels(const RgbaImage& img, Box area,
                               const std::function<bool(int, int, int)>& pick, int min_pixels);

// The same over the whole picture for the pixels within `tol` of (r, g, b) on each channel.
std::optional<Box> find_colour(const RgbaImage& img, int r, int g, int b, int tol, int min_pixels);

// The mean absolute difference per channel (0-255) between `host` scaled into `frame` of
// `viewer` and that part of `viewer`; a shown screen differs only by its JPEG noise.
double frame_difference(const RgbaImage& host, const RgbaImage& viewer, Box frame);

// The bounding box of the pixels brighter than `level` (text on a dark card) in `area`.
std::optional<Box> ink_box(const RgbaImage& img, Box area, int level);

// How much the ink of two crops differs, laid over each other at their top-left corners:
// the share of pixels lit in one and not in the other (0 = the same text). Crops whose
// sizes differ by more than 2 pixels differ wholly (1).
double ink_mismatch(const RgbaImage& a, Box ia, const RgbaImage& b, Box ib, int level);

}  // namespace tavro::session_run
