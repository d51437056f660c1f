// The remote screen on the viewer: which frames are taken, what the buffer holds, which
// uploads reach the texture store, the frame statistics, the release of every frame, and
// the cursor cache of 64.
#include <gtest/gtest.h>

#include "app/viewer.h"
#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

using Op = FakeTextures::Op;
using Clock = std::chrono::steady_clock;

DecodedTile tile(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                 std::uint8_t v = 200) {
    return DecodedTile{std::vector<std::uint8_t>(std::size_t(w) * h * 4, v), x, y, w, h};
}

struct Viewer : ::testing::Test {
    std::shared_ptr<FakeTextures> tex = std::make_shared<FakeTextures>();
    std::shared_ptr<app::TextureStore> store = tex;
    Clock::time_point t0 = Clock::now();
    app::ViewerState v = app::new_viewer_state(t0);
    std::shared_ptr<FrameToken> token = std::make_shared<FrameToken>();
    std::vector<std::string> perf;

    void apply(std::uint32_t w, std::uint32_t h, std::vector<DecodedTile> tiles, double after = 0.1,
               std::uint32_t decode_us = 1000) {
        ev::FrameReady f{1, {}};
        f.frame.width = w;
        f.frame.height = h;
        f.frame.tiles = std::move(tiles);
        f.frame.decode_us = decode_us;
        f.frame.token = FrameTokenRef(token);
        now_ += after;
        mono_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after));
        app::apply_frame(v, f, store, now_, mono_, [&](std::string l) { perf.push_back(l); });
        EXPECT_EQ(token->count(), 0u);  // released on every path
    }
    double now_ = 0;
    Clock::time_point mono_ = t0;
};

TEST_F(Viewer, FrameAndTileBounds) {
    struct Row {
        std::uint32_t w, h;
        DecodedTile t;
        bool taken;
    };
    const std::vector<Row> rows = {
        {8192, 2048, tile(0, 0, 1, 1), true},
        {8193, 1, tile(0, 0, 1, 1), false},
        {4097, 4097, tile(0, 0, 1, 1), false},
        {0, 10, tile(0, 0, 1, 1), false},
        {100, 50, tile(90, 40, 10, 10), true},
        {100, 50, tile(91, 40, 10, 10), false},
        {100, 50, tile(0, 41, 10, 10), false},
        {100, 50, tile(0xFFFFFFF0u, 0, 0x20, 1), false},  // x + w wraps
        {100, 50, tile(0, 0, 0, 5), false},
        {100, 50, DecodedTile{std::vector<std::uint8_t>(10 * 10 * 4 - 4), 0, 0, 10, 10}, false},
    };
    for (const Row& r : rows) {
        DecodedFrame f;
        f.width = r.w;
        f.height = r.h;
        f.tiles.push_back(r.t);
        EXPECT_EQ(app::frame_acceptable(f), r.taken) << r.w << "x" << r.h << " tile " << r.t.x;
    }
    // A refused frame changes nothing, not even the statistics; a good tile beside a bad
    // one is not applied either.
    apply(100, 50, {tile(0, 0, 10, 10), tile(95, 0, 10, 10)});
    EXPECT_EQ(v.width, 0u);
    EXPECT_EQ(v.frames, 0u);
    EXPECT_TRUE(tex->ops.empty());
}

TEST_F(Viewer, FirstFrameCreatesTheTextureBlackOutsideTheTiles) {
    apply(64, 32, {tile(8, 8, 4, 4, 200)});
    ASSERT_EQ(tex->count(Op::Create, "remote_screen"), 1u);
    ASSERT_TRUE(v.texture);
    const auto& px = tex->live.at(v.texture->key()).rgba;
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[3], 255);  // opaque black
    const std::size_t in = (8 * 64 + 8) * 4;
    EXPECT_EQ(px[in], 200);
    EXPECT_EQ(tex->ops.back().filter, app::TextureFilter::Linear);
    EXPECT_EQ(v.last_frame_time, now_);
}

TEST_F(Viewer, OnlyChangedRectanglesAreUploaded) {
    apply(64, 32, {tile(0, 0, 64, 32, 10)});
    tex->ops.clear();
    apply(64, 32, {tile(0, 0, 8, 8, 50), tile(16, 8, 4, 4, 60)});
    ASSERT_EQ(tex->ops.size(), 2u);
    EXPECT_EQ(tex->ops[0].kind, Op::Update);
    EXPECT_EQ((std::array<int, 4>{tex->ops[0].x, tex->ops[0].y, tex->ops[0].w, tex->ops[0].h}),
              (std::array<int, 4>{0, 0, 8, 8}));
    EXPECT_EQ((std::array<int, 4>{tex->ops[1].x, tex->ops[1].y, tex->ops[1].w, tex->ops[1].h}),
              (std::array<int, 4>{16, 8, 4, 4}));
    const auto& px = tex->live.at(v.texture->key()).rgba;
    EXPECT_EQ(px[(9 * 64 + 17) * 4], 60);
    EXPECT_EQ(px[(20 * 64 + 40) * 4], 10);  // untouched
    // Tiles that overlap reach the texture in their order: the later one shows.
    apply(64, 32, {tile(0, 0, 8, 8, 80), tile(4, 4, 8, 8, 90)});
    EXPECT_EQ(px[(1 * 64 + 1) * 4], 80);
    EXPECT_EQ(px[(5 * 64 + 5) * 4], 90);
    // One tile over the whole frame: one whole-image replacement.
    tex->ops.clear();
    apply(64, 32, {tile(0, 0, 8, 8), tile(0, 0, 64, 32, 70)});
    ASSERT_EQ(tex->ops.size(), 1u);
    EXPECT_EQ(tex->ops[0].kind, Op::Update);
    EXPECT_EQ(tex->ops[0].w, 64);
    // A frame without tiles counts, uploads nothing.
    tex->ops.clear();
    const auto frames = v.frames, content = v.content_frames;
    apply(64, 32, {});
    EXPECT_TRUE(tex->ops.empty());
    EXPECT_EQ(v.frames, frames + 1);
    EXPECT_EQ(v.content_frames, content);
    EXPECT_EQ(v.last_frame_time, now_);
}

TEST_F(Viewer, AppliedTilesGoBackToTheDecodersPool) {
    // Applied or refused, a frame's tile buffers return to the pool it was decoded from,
    // for the next frames to decode into.
    auto pool = std::make_shared<PixelPool>();
    for (bool acceptable : {true, false}) {
        ev::FrameReady f{1, {}};
        f.frame.width = 64;
        f.frame.height = 32;
        f.frame.tiles = {tile(0, 0, 16, 16), tile(acceptable ? 16 : 60, 0, 16, 16)};
        f.frame.pool = pool;
        const std::size_t before = pool->held_bytes();
        app::apply_frame(v, f, store, 1, mono_, [](std::string) {});
        EXPECT_TRUE(f.frame.tiles.empty());
        EXPECT_GE(pool->held_bytes(), before + 2 * 16 * 16 * 4) << acceptable;
    }
}

TEST_F(Viewer, SizeChangeResetsTheBufferAndRecreatesTheTexture) {
    apply(64, 32, {tile(0, 0, 64, 32, 90)});
    const auto first = v.texture->key();
    apply(32, 16, {tile(0, 0, 4, 4, 90)});
    EXPECT_EQ(tex->count(Op::Create, "remote_screen"), 2u);
    EXPECT_EQ(tex->live.count(first), 0u);  // the old one was freed
    EXPECT_EQ(v.texture->size(), (app::TextureSize{32, 16}));
    const auto& px = tex->live.at(v.texture->key()).rgba;
    EXPECT_EQ(px[(10 * 32 + 10) * 4], 0);  // black again outside the tile
    EXPECT_EQ(px[(10 * 32 + 10) * 4 + 3], 255);
    EXPECT_EQ(px[(2 * 32 + 2) * 4], 90);
}

TEST_F(Viewer, StatisticsLineEveryTwoSeconds) {
    for (int i = 0; i < 19; ++i) apply(16, 16, {tile(0, 0, 4, 4)}, 0.1, 1000 + i);
    EXPECT_TRUE(perf.empty());
    EXPECT_EQ(v.frame_times.size(), 19u);
    apply(16, 16, {}, 0.1, 5000);
    ASSERT_EQ(perf.size(), 1u);
    EXPECT_EQ(perf[0].rfind("PERF viewer fps=10.0 content_fps=9.5 decode_ms=", 0), 0u) << perf[0];
    EXPECT_NE(perf[0].find("decode_max_ms=5.00 frames=20"), std::string::npos) << perf[0];
    EXPECT_EQ(v.frames, 0u);  // a new window
    EXPECT_EQ(v.decode_last_us, 5000u);
    // Arrivals more than 2 s old leave the queue.
    EXPECT_EQ(v.frame_times.size(), 20u);
    apply(16, 16, {}, 0.15);
    EXPECT_EQ(v.frame_times.size(), 20u);
    EXPECT_EQ(v.frame_times.front(), t0 + std::chrono::milliseconds(200));
}

TEST_F(Viewer, CursorCacheEvictsByFirstInsertion) {
    auto shape = [](std::uint32_t id) {
        return ev::CursorShape{1, id, 2, 2, 1, 0, std::vector<std::uint8_t>(16, 255)};
    };
    for (std::uint32_t id = 1; id <= 64; ++id) {
        auto s = shape(id);
        app::apply_cursor_shape(v, s, store);
    }
    EXPECT_EQ(v.cursors.size(), 64u);
    EXPECT_EQ(tex->ops.back().filter, app::TextureFilter::Nearest);
    EXPECT_EQ(tex->ops.back().name, "remote_cursor_64");
    auto again = shape(1);  // re-sent: replaced in place, its place in the order kept
    app::apply_cursor_shape(v, again, store);
    EXPECT_EQ(v.cursor_order.front(), 1u);
    EXPECT_EQ(tex->live.size(), 64u);
    auto next = shape(65);
    app::apply_cursor_shape(v, next, store);
    EXPECT_EQ(v.cursors.size(), 64u);
    EXPECT_EQ(v.cursors.count(1), 0u);  // evicted although just re-sent
    EXPECT_EQ(v.cursors.count(65), 1u);
    EXPECT_EQ(tex->live.size(), 64u);
    // A position naming an unknown picture is kept as it is.
    app::apply_cursor_pos(v, ev::CursorPos{1, false, 1, 2, 1});
    EXPECT_EQ(v.cursor_shape, 1u);
    EXPECT_EQ(v.cursor_visible, 0);
    // Dropping the state returns every texture.
    v = app::new_viewer_state(t0);
    EXPECT_TRUE(tex->live.empty());
}

}  // namespace
}  // namespace tavro::test
