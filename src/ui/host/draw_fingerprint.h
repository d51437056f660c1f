#pragma once
// A 64-bit fingerprint of one frame's draw lists (geometry, clip rectangles, textures,
// display size), so the loop can tell that a frame would draw exactly the pixels already
// on screen and skip rasterising and presenting it. An idle window then costs a UI pass.
#include <cstdint>

struct ImDrawData;

namespace tavro::ui {

std::uint64_t draw_fingerprint(const ImDrawData& dd);

}  // namespace tavro::ui
