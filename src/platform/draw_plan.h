#pragma once
// The toolkit's draw commands as the steps a GPU renderer records: for a whole frame, each
// command with its clip in whole window pixels (cut as the damage tracker and the software
// rasteriser cut it); for a frame drawn in pieces, each piece cleared and then drawn with
// only the triangles that may reach it. A software driver shades and sets up every
// triangle of a draw, scissored away or not, so a small piece must not pay for the
// whole window's triangles.
#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

#include "platform/renderer.h"

namespace tavro {

struct DrawStep {
    enum class Kind : std::uint8_t { Clear, Draw, Callback };
    Kind kind = Kind::Draw;
    TextureRect rect;  // Clear: the piece; Draw: the scissor (never empty)
    TextureId texture = nullptr;
    std::uint32_t first_index = 0;     // into the plan's index upload
    std::int32_t vertex_base = 0;      // into the frame's vertex upload, list after list
    std::uint32_t count = 0;           // indices
    const ImDrawList* list = nullptr;  // Callback: what to call it with
    const ImDrawCmd* cmd = nullptr;
};

struct DrawPlan {
    std::vector<DrawStep> steps;
    // The index upload: empty for a whole frame, whose steps index the toolkit's own index
    // lists, list after list; otherwise the triangles kept for each piece.
    std::vector<ImDrawIdx> indices;
};

// The steps of drawing `dd` into a window of `width` x `height` pixels: the whole frame
// when `pieces` is empty (the renderer clears it first), else those pieces. Commands
// clipped away, with bad indices or with callbacks are left out of pieces: a frame with
// callbacks is always drawn whole.
DrawPlan plan_draws(const ImDrawData& dd, int width, int height,
                    std::span<const TextureRect> pieces);

// The overlap of two rectangles; w or h is 0 when they do not meet.
TextureRect intersect(const TextureRect& a, const TextureRect& b);

// The smallest rectangle holding all of `rects` (none: an empty one).
TextureRect bounds_of(std::span<const TextureRect> rects);

}  // namespace tavro
