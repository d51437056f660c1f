/*
 * Finds the tiles of a frame that differ from the previous one by comparing a 64-bit hash per
 * tile, and merges neighbouring ones into rectangles. TileDiff::diff hashes the frame, flags the
 * changes, stores the new hashes for the next call and hands the flags to rects_from_tiles.
 * LowQualityMap keeps its own flag per tile, set and cleared by rectangle, and reads it back
 * through the same merging. tile_hash computes one tile's hash alone and must fold in the same
 * order as diff for the two to agree.
 */
#include "net/host/tiles.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavro::host {

namespace {

// The rotation makes the result depend on the order of the words. The multiplier is odd, so from
// one h two different words never give the same result.
inline std::uint64_t fold(std::uint64_t h, std::uint64_t w) {
    return (std::rotl(h, 5) ^ w) * 0x517cc1b727220a95ULL;
}

// memcpy allows any alignment, and the swap makes the hash the same on either byte order.
inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

namespace {

// Folds one pixel row of one tile into its hash.
inline std::uint64_t fold_row(std::uint64_t hash, const std::uint8_t* p, std::size_t bytes) {
    // Eight bytes are two pixels. A row of 5 pixels is 20 bytes: two 8-byte folds, then four
    // single-byte folds.
    const std::size_t groups = bytes / 8;
    for (std::size_t g = 0; g < groups; ++g) hash = fold(hash, load_le64(p + g * 8));
    for (std::size_t b = groups * 8; b < bytes; ++b) hash = fold(hash, p[b]);
    return hash;
}

constexpr std::uint64_t kSeed = 0xcbf29ce484222325ULL;

}  // namespace

std::uint64_t tile_hash(const std::uint8_t* frame, std::uint32_t w, std::uint32_t h,
                        std::uint32_t tx, std::uint32_t ty) {
    // The tile must lie inside the frame; with x0 past w the unsigned width below would wrap.
    // Tiles on the right and bottom edges are cut to the frame.
    const std::uint32_t x0 = tx * kTile, y0 = ty * kTile;
    const std::size_t bytes = std::size_t(std::min(x0 + kTile, w) - x0) * 4;
    const std::uint32_t y1 = std::min(y0 + kTile, h);
    std::uint64_t hash = kSeed;
    for (std::uint32_t row = y0; row < y1; ++row)
        hash = fold_row(hash, frame + (std::size_t(row) * w + x0) * 4, bytes);
    return hash;
}

// Merges only along a tile row, so a change spanning two tile rows gives at least two rectangles.
// flags must hold tiles_x * tiles_y entries, row by row.
std::vector<DirtyRect> rects_from_tiles(const std::vector<std::uint8_t>& flags,
                                        std::uint32_t tiles_x, std::uint32_t tiles_y,
                                        std::uint32_t w, std::uint32_t h) {
    std::vector<DirtyRect> out;
    for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
        const std::uint32_t y = ty * kTile;
        const std::uint32_t rh = std::min(h, y + kTile) - y;
        std::uint32_t tx = 0;
        while (tx < tiles_x) {
            if (!flags[std::size_t(ty) * tiles_x + tx]) {
                ++tx;
                continue;
            }
            // Flags 0 1 1 0 give one rectangle starting at x = kTile; the run stops at tile 3, so
            // it is 2 * kTile wide. A run that reaches the last tile ends at w instead, which may
            // fall inside that tile.
            const std::uint32_t first = tx;
            while (tx < tiles_x && flags[std::size_t(ty) * tiles_x + tx]) ++tx;
            const std::uint32_t x = first * kTile;
            const std::uint32_t end = tx < tiles_x ? std::min(w, tx * kTile) : w;
            out.push_back(DirtyRect{x, y, end - x, rh});
        }
    }
    return out;
}

std::vector<DirtyRect> TileDiff::diff(const std::uint8_t* data, std::size_t len, std::uint32_t w,
                                      std::uint32_t h) {
    // A rejected buffer leaves the stored hashes alone, so the next valid frame is compared with
    // the last valid one. The result is empty, just as for an unchanged frame.
    if (w == 0 || h == 0 || len != std::size_t(w) * h * 4) return {};
    // On the first frame or a new size every tile counts as dirty, since the old hashes do not
    // describe the same grid.
    const bool force = !have_ || w != prev_w_ || h != prev_h_;
    const std::uint32_t tx = tiles_across(w), ty = tiles_across(h);
    std::vector<std::uint64_t> fresh(std::size_t(tx) * ty);
    std::vector<std::uint8_t> dirty(fresh.size());
    // Row by row across a whole tile row: each tile's hash is folded in the same order as
    // tile_hash, but the tiles' chains are independent and can overlap in the CPU.
    for (std::uint32_t y = 0; y < ty; ++y) {
        std::uint64_t* row_hashes = &fresh[std::size_t(y) * tx];
        for (std::uint32_t x = 0; x < tx; ++x) row_hashes[x] = kSeed;
        const std::uint32_t y1 = std::min(y * kTile + kTile, h);
        for (std::uint32_t row = y * kTile; row < y1; ++row) {
            const std::uint8_t* p = data + std::size_t(row) * w * 4;
            std::uint32_t x = 0;
            // Whole tiles four at a time with their folds interleaved: four multiply
            // chains in flight at once rather than one (the last tile may be narrower).
            constexpr std::size_t kRow = kTile * 4;
            // The strict comparison keeps the last tile out of the groups. With 8 tiles, 0 to 3 go
            // together, 4 to 6 singly and 7 last; with 9, two groups of four leave only tile 8.
            for (; x + 4 < tx; x += 4) {
                const std::uint8_t* q = p + std::size_t(x) * kRow;
                std::uint64_t h0 = row_hashes[x], h1 = row_hashes[x + 1];
                std::uint64_t h2 = row_hashes[x + 2], h3 = row_hashes[x + 3];
                // Has no loop for leftover bytes, so kRow must stay a multiple of 8; otherwise
                // these hashes would differ from those of fold_row.
                for (std::size_t g = 0; g < kRow; g += 8) {
                    h0 = fold(h0, load_le64(q + g));
                    h1 = fold(h1, load_le64(q + kRow + g));
                    h2 = fold(h2, load_le64(q + 2 * kRow + g));
                    h3 = fold(h3, load_le64(q + 3 * kRow + g));
                }
                // Written back after each pixel row, as the next row continues the same chains.
                row_hashes[x] = h0;
                row_hashes[x + 1] = h1;
                row_hashes[x + 2] = h2;
                row_hashes[x + 3] = h3;
            }
            for (; x + 1 < tx; ++x)
                row_hashes[x] = fold_row(row_hashes[x], p + std::size_t(x) * kRow, kRow);
            const std::uint32_t last = tx - 1;
            // Only the pixels left up to w are read; a full tile's width could run into the next
            // pixel row.
            row_hashes[last] = fold_row(row_hashes[last], p + std::size_t(last) * kTile * 4,
                                        std::size_t(w - last * kTile) * 4);
        }
        for (std::uint32_t x = 0; x < tx; ++x) {
            const std::size_t i = std::size_t(y) * tx + x;
            // force is tested first because hashes_ may be empty or of another size, and then must
            // not be indexed.
            dirty[i] = force || fresh[i] != hashes_[i];
        }
    }
    // Replaced on each accepted frame, so a change is reported once: the next diff compares with
    // this frame whether or not its tiles were used.
    hashes_ = std::move(fresh);
    have_ = true;
    prev_w_ = w;
    prev_h_ = h;
    return rects_from_tiles(dirty, tx, ty, w, h);
}

// A new size drops all marks, as the tile grid no longer matches; the same size keeps them.
void LowQualityMap::fit(std::uint32_t w, std::uint32_t h) {
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    tx_ = tiles_across(w);
    ty_ = tiles_across(h);
    map_.assign(std::size_t(tx_) * ty_, 0);
    marked_ = 0;
}

// Affects each tile the rectangle touches, even partly, and clips to the grid set by fit.
void LowQualityMap::apply(const DirtyRect& r, bool low) {
    if (r.width == 0 || r.height == 0) return;
    const std::uint32_t x1 = std::min(tx_, tiles_across(r.x + r.width));
    const std::uint32_t y1 = std::min(ty_, tiles_across(r.y + r.height));
    for (std::uint32_t ty = r.y / kTile; ty < y1; ++ty) {
        for (std::uint32_t tx = r.x / kTile; tx < x1; ++tx) {
            std::uint8_t& b = map_[std::size_t(ty) * tx_ + tx];
            // marked_ moves only when a flag flips, so overlapping or repeated rectangles do not
            // count a tile twice.
            if (low && b == 0) {
                b = 1;
                ++marked_;
            } else if (!low && b == 1) {
                b = 0;
                --marked_;
            }
        }
    }
}

std::vector<DirtyRect> LowQualityMap::rects() const {
    return rects_from_tiles(map_, tx_, ty_, w_, h_);
}

}  // namespace tavro::host
