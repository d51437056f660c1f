#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "net/host/encode.h"

namespace tavro::host {
namespace {

platform::CaptureFrame pattern(std::uint32_t w, std::uint32_t h) {
    platform::CaptureFrame f;
    f.width = w;
    f.height = h;
    f.data.resize(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &f.data[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x + y);
            p[3] = 255;
        }
    return f;
}

proto::Tile tile_of(std::size_t len) {
    return proto::Tile{0, 0, 1, 1, std::vector<std::uint8_t>(len)};
}

TEST(SplitParts, BudgetAndLimit) {
    // Three 200,000-byte tiles fit (600,080); the fourth starts a new part.
    std::vector<proto::Tile> t;
    for (int i = 0; i < 4; ++i) t.push_back(tile_of(200000));
    auto p = split_parts(std::move(t), 7, 10, 20);
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p->size(), 2u);
    EXPECT_EQ((*p)[0].tiles.size(), 3u);
    EXPECT_EQ((*p)[0].seq, 7u);
    EXPECT_EQ((*p)[1].seq, 8u);
    EXPECT_EQ((*p)[1].width, 10u);

    std::vector<proto::Tile> big;
    big.push_back(tile_of(800000));
    big.push_back(tile_of(kTileLimit));
    p = split_parts(std::move(big), 0xffffffffu, 1, 1);
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p->size(), 2u);
    EXPECT_EQ((*p)[1].seq, 0u);  // wraps

    std::vector<proto::Tile> over;
    over.push_back(tile_of(10));
    over.push_back(tile_of(kTileLimit + 1));
    auto bad = split_parts(std::move(over), 0, 1, 1);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "tile too large");
}

TEST(TileEncoder, OutOfBoundsAndJpegRoundTrip) {
    auto f = pattern(130, 70);
    JpegEncoder enc;
    for (DirtyRect r :
         {DirtyRect{0, 0, 0, 10}, DirtyRect{1, 0, 130, 10}, DirtyRect{0, 61, 10, 10}}) {
        auto e = enc.encode(f, r, 70);
        ASSERT_FALSE(e.ok());
        EXPECT_EQ(e.error(), "rect out of bounds");
    }
    auto j = enc.encode(f, {64, 6, 66, 64}, 85);
    ASSERT_TRUE(j.ok());
    tjhandle d = tjInitDecompress();
    int w = 0, h = 0, sub = -1, cs = -1;
    ASSERT_EQ(tjDecompressHeader3(d, j->data(), j->size(), &w, &h, &sub, &cs), 0);
    EXPECT_EQ(w, 66);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(sub, TJSAMP_420);
    std::vector<std::uint8_t> back(std::size_t(w) * h * 4);
    ASSERT_EQ(tjDecompress2(d, j->data(), j->size(), back.data(), w, 0, h, TJPF_BGRX, 0), 0);
    tjDestroy(d);
    // Pixel (10, 10) of the tile is frame pixel (74, 16).
    const std::uint8_t* p = &back[(10 * 66 + 10) * 4];
    EXPECT_NEAR(p[0], 74, 12);
    EXPECT_NEAR(p[1], 16, 12);
}

TEST(TileEncoder, WorkerCountOrderAndEarliestFailure) {
    auto f = pattern(640, 128);
    TileEncoder enc;
    std::vector<TileJob> jobs;
    for (std::uint32_t i = 0; i < 20; ++i)
        jobs.push_back(TileJob{DirtyRect{(i % 10) * 64, (i / 10) * 64, 64, 64}, 70});
    struct Case {
        std::size_t jobs, threads, workers;
    };
    for (const Case& c : {Case{3, 8, 1}, Case{20, 1, 1}, Case{4, 2, 2}, Case{20, 8, 8}}) {
        std::vector<TileJob> sub(jobs.begin(), jobs.begin() + std::ptrdiff_t(c.jobs));
        auto r = enc.encode(f, sub, c.threads);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(enc.last_workers(), c.workers);
        ASSERT_EQ(r->size(), c.jobs);
        for (std::size_t i = 0; i < c.jobs; ++i) {
            EXPECT_EQ((*r)[i].x, sub[i].rect.x);
            EXPECT_EQ((*r)[i].y, sub[i].rect.y);
        }
    }
    // Two failing jobs: the earlier one is reported, serially and in parallel.
    // Quality 200 is refused by the encoder itself.
    auto bad = jobs;
    bad[5].rect.width = 0;
    bad[9].quality = 200;
    auto late = jobs;
    late[3].quality = 200;
    late[9].rect.width = 0;
    for (std::size_t threads : {std::size_t(1), std::size_t(8)}) {
        auto r = enc.encode(f, bad, threads);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "rect out of bounds");
        r = enc.encode(f, late, threads);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("jpeg: ", 0), 0u) << r.error();
    }
}

}  // namespace
}  // namespace tavro::host
