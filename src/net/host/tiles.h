#pragma once
// 64x64 tiles of a frame: hashing, the diff against the previous frame, and the map of
// tiles last sent at low quality.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/capture_frame.h"

namespace tavro::host {

constexpr std::uint32_t kTile = 64;

// A changed area in frame pixels; diff rectangles start on tile boundaries and span one
// tile row.
using DirtyRect = platform::PixelRect;

inline std::uint32_t tiles_across(std::uint32_t px) {
    return (px + kTile - 1) / kTile;
}

// Hash of tile (tx, ty) of a packed BGRA frame of width w and height h.
std::uint64_t tile_hash(const std::uint8_t* frame, std::uint32_t w, std::uint32_t h,
                        std::uint32_t tx, std::uint32_t ty);

// Runs of flagged tiles (row-major, tiles_x wide) joined per tile row, clipped to w x h.
std::vector<DirtyRect> rects_from_tiles(const std::vector<std::uint8_t>& flags,
                                        std::uint32_t tiles_x, std::uint32_t tiles_y,
                                        std::uint32_t w, std::uint32_t h);

// Keeps one hash per tile of the last frame; a first frame or a new size is all dirty.
class TileDiff {
  public:
    std::vector<DirtyRect> diff(const std::uint8_t* data, std::size_t len, std::uint32_t w,
                                std::uint32_t h);
    // One hash per tile of the last diffed frame, row-major.
    const std::vector<std::uint64_t>& hashes() const { return hashes_; }

  private:
    std::vector<std::uint64_t> hashes_;
    bool have_ = false;
    std::uint32_t prev_w_ = 0;
    std::uint32_t prev_h_ = 0;
};

// Tiles last sent at quality 45 and not since at a higher one.
class LowQualityMap {
  public:
    // Forgets every mark when the frame size changed.
    void fit(std::uint32_t w, std::uint32_t h);
    // Marks (low = true) or clears the tiles that a rectangle covers.
    void apply(const DirtyRect& r, bool low);
    std::vector<DirtyRect> rects() const;
    std::uint32_t marked() const { return marked_; }

  private:
    std::vector<std::uint8_t> map_;
    std::uint32_t w_ = 0, h_ = 0, tx_ = 0, ty_ = 0;
    std::uint32_t marked_ = 0;
};

}  // namespace tavro::host
