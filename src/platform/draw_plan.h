#pragma once
// The toolkit's draw commands as the steps a GPU renderer records: for a whole frame, each
// command with its clip in whole window pixels (cut as the damage tracker and the software
// rasteriser cut it); for a frame drawn in pieces, each piece cleared and then drawn with
// only the triangles that may reach it. A software driver shades and sets up every
// triangle of a draw, scissored away or not, so a small piece must not pay for the
// whole window's triangles.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <imgui.h>

#include "platform/renderer.h"

namespace tavro {

// An untinted rectangle of an opaque picture (the remote screen) with its sides along the
// axes: the renderer may scale it on the CPU rather than sample it per pixel. Texel
// coordinates (texel centres at half-integers) are `origin` + `scale` times the pixel
// coordinates; the pixels are those whose centres the rectangle's two triangles cover.
struct PictureMap {
    double scale_x = 1, scale_y = 1, origin_x = 0, origin_y = 0;
};

struct DrawStep {
    enum class Kind : std::uint8_t { Clear, Draw, Callback, Picture };
    Kind kind = Kind::Draw;
    // Clear: the piece; Draw: the scissor; Picture: the pixels it replaces (never empty)
    TextureRect rect;
    TextureId texture = nullptr;
    PictureMap map;  // Picture; its first_index, vertex_base and count draw it as triangles
    std::uint32_t first_index = 0;     // into the plan's index upload
    std::int32_t vertex_base = 0;      // into the frame's vertex upload, list after list
    std::uint32_t count = 0;           // indices
    const ImDrawList* list = nullptr;  // Callback: what to call it with
    const ImDrawCmd* cmd = nullptr;
};

struct DrawPlan {
    std::vector<DrawStep> steps;
    // Whether the steps index `indices`, the triangles kept for each piece; otherwise they
    // index the toolkit's own index lists, list after list (a whole frame without pictures).
    bool own_indices = false;
    std::vector<ImDrawIdx> indices;
};

// The size of a texture the renderer draws as a picture when it can; nothing for others.
using PictureSize = std::function<std::optional<std::pair<int, int>>(TextureId)>;

// The steps of drawing `dd` into a window of `width` x `height` pixels: the whole frame
// when `pieces` is empty (the renderer clears it first), else those pieces. Commands
// clipped away, with bad indices or with callbacks are left out of pieces: a frame with
// callbacks is always drawn whole. With `pictures`, a command that is one rectangle of a
// picture becomes a Picture step, and what it then covers entirely (a piece's clear, the
// draws before it) is left out.
DrawPlan plan_draws(const ImDrawData& dd, int width, int height,
                    std::span<const TextureRect> pieces, const PictureSize& pictures = {});

// The overlap of two rectangles; w or h is 0 when they do not meet.
TextureRect intersect(const TextureRect& a, const TextureRect& b);

// The smallest rectangle holding all of `rects` (none: an empty one).
TextureRect bounds_of(std::span<const TextureRect> rects);

}  // namespace tavro
