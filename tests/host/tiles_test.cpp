#include <gtest/gtest.h>

#include "net/host/tiles.h"

namespace tavro::host {
namespace {

std::vector<std::uint8_t> frame_of(std::uint32_t w, std::uint32_t h, std::uint8_t v = 0) {
    return std::vector<std::uint8_t>(std::size_t(w) * h * 4, v);
}

TEST(TileDiff, FirstFrameAndNewSizeAreWholeRows) {
    TileDiff d;
    auto f = frame_of(1366, 100);
    auto rects = d.diff(f.data(), f.size(), 1366, 100);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (DirtyRect{0, 0, 1366, 64}));
    EXPECT_EQ(rects[1], (DirtyRect{0, 64, 1366, 36}));
    EXPECT_TRUE(d.diff(f.data(), f.size(), 1366, 100).empty());
    auto g = frame_of(1365, 100);
    EXPECT_EQ(d.diff(g.data(), g.size(), 1365, 100).size(), 2u);
    // Bad frames give nothing and leave the old hashes.
    EXPECT_TRUE(d.diff(g.data(), g.size() - 1, 1365, 100).empty());
    EXPECT_TRUE(d.diff(g.data(), 0, 0, 100).empty());
    EXPECT_TRUE(d.diff(g.data(), g.size(), 1365, 100).empty());
}

TEST(TileDiff, ChangedTilesJoinIntoRuns) {
    const std::uint32_t w = 1365, h = 130;  // 22 x 3 tiles, last column 21 px wide
    TileDiff d;
    auto f = frame_of(w, h);
    (void)d.diff(f.data(), f.size(), w, h);
    auto touch = [&](std::uint32_t x, std::uint32_t y) { f[(std::size_t(y) * w + x) * 4] ^= 1; };
    touch(64, 0);
    touch(130, 10);  // tile 2 of row 0: joins tile 1
    touch(1364, 0);  // last pixel of the odd-width last tile (hashed byte by byte)
    touch(5, 129);   // bottom row, 2 px high
    auto rects = d.diff(f.data(), f.size(), w, h);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], (DirtyRect{64, 0, 128, 64}));
    EXPECT_EQ(rects[1], (DirtyRect{1344, 0, 21, 64}));
    EXPECT_EQ(rects[2], (DirtyRect{0, 128, 64, 2}));
}

TEST(TileHash, FoldMatchesDefinition) {
    // One 2x1 tile: one 8-byte group. One 1x1 tile: four single bytes.
    std::vector<std::uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8};
    auto fold = [](std::uint64_t h, std::uint64_t w) {
        return ((h << 5 | h >> 59) ^ w) * 0x517cc1b727220a95ULL;
    };
    const std::uint64_t seed = 0xcbf29ce484222325ULL;
    EXPECT_EQ(tile_hash(px.data(), 2, 1, 0, 0), fold(seed, 0x0807060504030201ULL));
    std::uint64_t h = seed;
    for (int i = 0; i < 4; ++i) h = fold(h, px[i]);
    EXPECT_EQ(tile_hash(px.data(), 1, 1, 0, 0), h);

    // The diff keeps exactly these hashes, also for a clipped last column and row.
    const std::uint32_t w = 1365, ht = 130;
    std::vector<std::uint8_t> f(std::size_t(w) * ht * 4);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = std::uint8_t(i * 31 + (i >> 9));
    TileDiff d;
    (void)d.diff(f.data(), f.size(), w, ht);
    ASSERT_EQ(d.hashes().size(), 22u * 3);
    for (std::uint32_t ty = 0; ty < 3; ++ty)
        for (std::uint32_t tx = 0; tx < 22; ++tx)
            ASSERT_EQ(d.hashes()[ty * 22 + tx], tile_hash(f.data(), w, ht, tx, ty))
                << tx << "," << ty;
}

TEST(LowQualityMap, MarksClearsAndForgetsOnResize) {
    LowQualityMap m;
    m.fit(200, 100);  // 4 x 2 tiles
    m.apply({0, 0, 200, 64}, true);
    m.apply({0, 64, 200, 36}, true);
    EXPECT_EQ(m.marked(), 8u);
    m.apply({64, 0, 64, 64}, false);  // a later change at 70
    EXPECT_EQ(m.marked(), 7u);
    m.apply({0, 0, 0, 64}, false);  // covers nothing
    auto r = m.rects();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (DirtyRect{0, 0, 64, 64}));
    EXPECT_EQ(r[1], (DirtyRect{128, 0, 72, 64}));
    EXPECT_EQ(r[2], (DirtyRect{0, 64, 200, 36}));
    for (auto& x : r) m.apply(x, false);
    EXPECT_EQ(m.marked(), 0u);
    m.apply({0, 0, 200, 100}, true);
    m.fit(200, 100);
    EXPECT_EQ(m.marked(), 8u);
    m.fit(300, 100);
    EXPECT_EQ(m.marked(), 0u);
}

}  // namespace
}  // namespace tavro::host
