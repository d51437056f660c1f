#pragma once
// What a frame changes on screen. The window is cut into square tiles; each tile's hash
// folds, in draw order, every triangle that may touch it (its vertices, its clip rectangle,
// its texture and that texture's generation). A tile whose hash differs from the one of the
// frame on screen is damaged, and so is the screen area where a triangle samples texels
// updated since that frame (the remote screen's changed tiles, mapped through the view's
// scale and offset). A frame that draws what the last one drew has no damage at all.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/renderer.h"

struct ImDrawData;

namespace tavro::ui {

// The texture side of damage: which texture each id now is, and the rectangles written
// since the frame on screen. Told by everything that creates, updates or frees a texture.
class TextureChanges {
  public:
    void created(TextureId id, int width, int height);
    void updated(TextureId id, const TextureRect& r);
    void destroyed(TextureId id);

    // 0 for a texture nobody told about.
    std::uint64_t generation(TextureId id) const;
    struct Entry {
        std::uint64_t generation = 0;
        int width = 0, height = 0;
        std::vector<TextureRect> written;  // since the frame on screen
    };
    const Entry* find(TextureId id) const;
    bool any_written() const { return written_ > 0; }
    // The frame on screen now shows every texture as it is.
    void shown();

  private:
    std::unordered_map<TextureId, Entry> textures_;
    std::uint64_t next_ = 1;
    std::size_t written_ = 0;
};

class DamageTracker {
  public:
    static constexpr int kTile = 32;  // pixels

    // The damage of drawing `dd` into a window of `width` x `height` pixels over
    // `clear_rgb`, against the frame presented last.
    Damage compute(const ImDrawData& dd, int width, int height, std::uint32_t clear_rgb,
                   const TextureChanges& textures);
    // The frame last computed is on screen now.
    void presented();
    // The window lost what it showed (expose, resize, a new surface): the next frame is
    // drawn whole.
    void invalidate() { valid_ = false; }

  private:
    void mark_texture_area(const ImDrawData& dd, const TextureChanges& textures, int width,
                           int height);
    struct Corner {
        // The pixels it may touch, one of margin on each side holding whatever rounding
        // a renderer does; far outside the window (or not a number) it is no use.
        int x0, y0, x1, y1;
        bool usable;
        std::uint64_t hash;  // of the vertex's position, texture coordinates and colour
    };
    std::vector<Corner> corners_;  // of the draw list being hashed
    int tiles_x_ = 0, tiles_y_ = 0;
    std::vector<std::uint64_t> shown_;            // tile hashes of the frame on screen
    std::vector<std::uint64_t> next_;             // tile hashes of the frame last computed
    std::vector<std::uint8_t> hit_;               // tiles damaged by written texels
    std::uint64_t shown_key_ = 0, next_key_ = 0;  // size, scale and clear colour
    bool valid_ = false;
};

}  // namespace tavro::ui
