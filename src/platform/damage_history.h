#pragma once
// What a GPU renderer must draw into a back buffer for it to show the next frame, from how
// old the buffer's picture is and the damage of the frames presented since: the same
// bookkeeping serves buffer age (GLX, EGL) and the images of a Vulkan swapchain.
#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "platform/renderer.h"

namespace tavro {

// A few rectangles, each drawn with one pass over the frame's draw commands, that cover
// `rects`: overlapping rectangles are joined, and while there are more than `max` the two
// whose bounding box adds the least area are joined. The result may overlap; drawing a
// rectangle twice gives the same pixels.
std::vector<TextureRect> cover_rects(std::span<const TextureRect> rects, std::size_t max);

class DamageHistory {
  public:
    static constexpr int kKept = 5;  // swapchains of up to five images; older is unknown

    // The region to draw into a buffer whose picture is the frame presented `age`
    // presents ago (1: the one on screen now; 0: unknown) for it to show the frame with
    // `damage`: that damage and the damage of the `age` - 1 frames presented since.
    Damage region(const Damage& damage, int age) const;
    // The frame with `damage` (relative to the frame before it) was presented.
    void presented(const Damage& damage);
    // No buffer's picture is known any more (a new swapchain, a resized window).
    void clear() { past_.clear(); }

  private:
    std::deque<Damage> past_;  // newest first, at most kKept - 1
};

}  // namespace tavro
