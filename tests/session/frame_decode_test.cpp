/*
 * Feeds JPEG tiles made by the fixture to the frame decoder and checks both the pixels and the
 * refusals. A frame is accepted or refused as a whole: its size, tile count, covered area and tile
 * positions must fit, and each JPEG must be intact and match its tile. Calls without a
 * FrameDecoder give the plain result, while calls with one reuse pooled buffers and spread tiles
 * over workers, so the later tests compare the two and look for state left behind by bad input.
 */
#include "net/frame_decode.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>

#include "jpeg_fixture.h"

using namespace tavro;
using tavro::testing::make_jpeg;

namespace {

// Encoded once and kept for the whole run. Initialisation of a local static is thread-safe, which
// matters because several threads call this at once below.
const std::vector<std::uint8_t>& jpeg64() {
    static const auto j = make_jpeg(64, 64);
    return j;
}

// The TileRef only views the JPEG bytes, so the vector passed in must outlive it.
TileRef tile(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
             const std::vector<std::uint8_t>& jpeg) {
    return TileRef{x, y, w, h, jpeg};
}

// Decodes without a FrameDecoder and reports only whether the frame was accepted.
bool decodes(std::uint32_t width, std::uint32_t height, const std::vector<TileRef>& tiles) {
    return decode_frame_tiles(1, width, height, std::span<const TileRef>(tiles)).has_value();
}

}  // namespace

TEST(FrameDecode, DecodesTilesInOrderAsOpaqueRgba) {
    const auto wide = make_jpeg(128, 64);
    const std::vector<TileRef> tiles{tile(0, 0, 64, 64, jpeg64()), tile(64, 64, 128, 64, wide)};
    auto f = decode_frame_tiles(77, 256, 128, tiles);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->seq, 77u);
    EXPECT_EQ(f->width, 256u);
    EXPECT_EQ(f->height, 128u);
    EXPECT_FALSE(f->token);
    ASSERT_EQ(f->tiles.size(), 2u);
    EXPECT_EQ(f->tiles[1].x, 64u);
    EXPECT_EQ(f->tiles[1].y, 64u);
    EXPECT_EQ(f->tiles[1].w, 128u);
    EXPECT_EQ(f->tiles[1].h, 64u);
    for (const auto& t : f->tiles) {
        ASSERT_EQ(t.rgba.size(), std::size_t{t.w} * t.h * 4);
        // Every fourth byte from offset 3 is alpha, which JPEG doesn't carry, so the decoder has
        // to fill in 255.
        for (std::size_t i = 3; i < t.rgba.size(); i += 4) ASSERT_EQ(t.rgba[i], 255);
    }
    // The gradient survives: red grows from left to right, green from top to bottom.
    const auto& px = f->tiles[0].rgba;
    // Offset 0 is the top left pixel, 63 * 4 the red of the last pixel in the first row, and 63 *
    // 64 * 4 + 1 the green of the first pixel in the last row. The margins allow for JPEG loss.
    EXPECT_LT(px[0], 30);
    EXPECT_GT(px[(63) * 4], 220);
    EXPECT_GT(px[(63 * 64) * 4 + 1], 220);
    EXPECT_NEAR(px[2], 128, 12);
}

TEST(FrameDecode, EmptyFrameIsAKeepAlive) {
    auto f = decode_frame_tiles(5, 1920, 1080, std::span<const TileRef>{});
    // A frame without tiles is a valid result with an empty list, distinct from the empty optional
    // of a refusal.
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->tiles.empty());
    EXPECT_EQ(f->seq, 5u);
}

TEST(FrameDecode, FrameSizeLimits) {
    struct Case {
        std::uint32_t w, h;
        bool ok;
    };
    // Each side may be 1 to 8192 and the area at most 16777216, which 8192 x 2048 and 4096 x 4096
    // both reach exactly. 4097 x 4096 has legal sides but too much area; 8193 x 1 fails on its
    // side alone.
    for (const Case& c : {Case{8192, 2048, true}, Case{8192, 2049, false}, Case{0, 100, false},
                          Case{100, 0, false}, Case{8193, 1, false}, Case{1, 8192, true},
                          Case{4096, 4096, true}, Case{4097, 4096, false}}) {
        EXPECT_EQ(decodes(c.w, c.h, {}), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(frame_size_ok(c.w, c.h), c.ok);
    }
}

TEST(FrameDecode, TileCountLimit) {
    const auto one = make_jpeg(1, 1);
    // 4096 tiles of one pixel cover a 64 x 64 frame exactly once. The area limit is thus far off,
    // and the extra tile below can fail only on the count.
    std::vector<TileRef> tiles(4096, tile(0, 0, 1, 1, one));
    EXPECT_TRUE(decodes(64, 64, tiles));
    tiles.push_back(tile(0, 0, 1, 1, one));
    EXPECT_FALSE(decodes(64, 64, tiles));
}

TEST(FrameDecode, TilesMayCoverTwiceTheFrame) {
    // Tiles may overlap, but their summed area is capped: two give 8192 pixels, twice the frame's
    // 4096, and a third gives 12288.
    const std::vector<TileRef> two(2, tile(0, 0, 64, 64, jpeg64()));
    EXPECT_TRUE(decodes(64, 64, two));
    const std::vector<TileRef> three(3, tile(0, 0, 64, 64, jpeg64()));
    EXPECT_FALSE(decodes(64, 64, three));
}

TEST(FrameDecode, TileMustLieInsideTheFrame) {
    struct Case {
        std::uint16_t x, y, w, h;
        bool ok;
    };
    const auto& j = jpeg64();
    // On a 200 x 100 frame, 136 + 64 is exactly 200 and 137 + 64 is one too many. The last case
    // sums to 65599, which would wrap to 63 in 16 bits and seem to fit, so the sum needs a wider
    // type.
    for (const Case& c :
         {Case{136, 0, 64, 64, true}, Case{137, 0, 64, 64, false}, Case{0, 36, 64, 64, true},
          Case{0, 37, 64, 64, false}, Case{0, 0, 0, 64, false}, Case{0, 0, 64, 0, false},
          Case{65535, 0, 64, 64, false}}) {
        EXPECT_EQ(decodes(200, 100, {tile(c.x, c.y, c.w, c.h, j)}), c.ok)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(FrameDecode, JpegMustMatchItsTile) {
    const auto small = make_jpeg(64, 32);
    const auto big = make_jpeg(128, 64);
    EXPECT_FALSE(decodes(256, 256, {tile(0, 0, 64, 64, small)}));
    // The frame has room for the larger image, so the refusal comes from the mismatch: an image is
    // neither cropped nor scaled to its tile.
    EXPECT_FALSE(decodes(256, 256, {tile(0, 0, 64, 64, big)}));
    EXPECT_FALSE(decode_tile_rgba(big, 64, 64));
    EXPECT_TRUE(decode_tile_rgba(big, 128, 64));
}

TEST(FrameDecode, BrokenJpegRefusesTheWholeFrame) {
    const auto& good = jpeg64();
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    // Drops just the two-byte end marker. The picture data is complete, yet the image still counts
    // as broken.
    std::vector<std::uint8_t> no_eoi(good.begin(), good.end() - 2);
    std::vector<std::uint8_t> garbage(300, 0xAB);
    std::vector<std::uint8_t> empty;
    for (const auto* bad : {&truncated, &no_eoi, &garbage, &empty}) {
        // A good tile first: nothing decoded before the bad one is kept.
        EXPECT_FALSE(decodes(128, 64, {tile(0, 0, 64, 64, good), tile(64, 0, 64, 64, *bad)}));
    }
}

// TurboJPEG leaves a handle whose header read failed mid-stream; a refused image must
// leave nothing behind, on this thread or on a session's workers.
TEST(FrameDecode, ARefusedJpegLeavesNothingBehindOnItsThread) {
    const auto& good = jpeg64();
    struct Case {
        const char* what;
        std::size_t at;
        // XORed into the byte at `at`. At offset 4, for example, it turns the segment length
        // 0x0010 into 0x0110.
        std::uint8_t flip;  // 0: cut at `at`
    };
    const Case cases[] = {{"unknown marker", 3, 0x80},
                          {"segment length", 4, 0x01},
                          {"table index", 22, 0x01},
                          {"cut in the tables", 100, 0},
                          {"cut in the scan", good.size() / 2, 0},
                          {"not a jpeg", 0, 0xFF}};
    // Shared by all cases, so damage done to a worker by one bad image would show in the good rows
    // that follow.
    FrameDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = good;
        if (c.flip)
            bad[c.at] ^= c.flip;
        else
            bad.resize(c.at);
        EXPECT_FALSE(decode_tile_rgba(bad, 64, 64));
        // Decoding a good image right after the bad one, on the same thread, reveals leftover
        // state.
        EXPECT_TRUE(decode_tile_rgba(good, 64, 64));
        // Eight tiles go to the decoder's workers, which meet the bad image too.
        std::vector<TileRef> bad_row, good_row;
        for (std::uint16_t i = 0; i < 8; ++i) {
            bad_row.push_back(tile(i * 64, 0, 64, 64, bad));
            good_row.push_back(tile(i * 64, 0, 64, 64, good));
        }
        // Several rounds make it likelier that a worker meets a bad image and later a good one.
        for (int round = 0; round < 4; ++round)
            EXPECT_FALSE(decode_frame_tiles(1, 512, 64, bad_row, &decoder));
        for (int round = 0; round < 4; ++round)
            EXPECT_TRUE(decode_frame_tiles(2, 512, 64, good_row, &decoder));
    }
}

TEST(FrameDecode, ProgressiveJpegDecodesButEndlessScansAreRefused) {
    const auto prog = make_jpeg(64, 64, true);
    ASSERT_TRUE(decode_tile_rgba(prog, 64, 64));

    // Repeat the last scan (SOS segment and its entropy data) hundreds of times.
    std::size_t last_sos = 0;
    // Starts behind the two-byte start marker and keeps the last hit. Entropy data can't fake one,
    // since an 0xFF byte in it is followed by a stuffed 0x00.
    for (std::size_t i = 2; i + 1 < prog.size(); ++i) {
        if (prog[i] == 0xFF && prog[i + 1] == 0xDA) last_sos = i;
    }
    ASSERT_GT(last_sos, 0u);
    const std::size_t eoi = prog.size() - 2;
    std::vector<std::uint8_t> many(prog.begin(), prog.begin() + eoi);
    // Each round copies from prog, not from the growing vector, whose iterators an insert may
    // invalidate.
    for (int i = 0; i < 1000; ++i)
        many.insert(many.end(), prog.begin() + last_sos, prog.begin() + eoi);
    // The end marker is put back so that the refusal can't be blamed on a missing end.
    many.push_back(0xFF);
    many.push_back(0xD9);
    EXPECT_FALSE(decode_tile_rgba(many, 64, 64));
}

TEST(FrameDecode, EachThreadDecodesWithItsOwnHandle) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Threads only count successes, 4 * 50 = 200 in all, and the check waits until they
            // are joined.
            for (int i = 0; i < 50; ++i)
                if (decode_tile_rgba(jpeg64(), 64, 64)) ok++;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 200);
}

// A session's decoder reuses the buffers of dropped frames and decodes many tiles on its
// workers: the pixels must be those of a fresh decode on one thread, whatever the buffers
// held before.
TEST(FrameDecode, ReusedBuffersAndWorkersGiveTheSamePixelsAsAFreshDecode) {
    // Different qualities give different pixels, so stale content in a reused buffer would show up
    // in the comparison.
    const auto fine = make_jpeg(64, 64, false, 95), coarse = make_jpeg(64, 64, false, 20);
    const auto wide = make_jpeg(128, 64);
    auto row_of = [&](const std::vector<std::uint8_t>& j) {
        std::vector<TileRef> tiles;
        for (std::uint16_t i = 0; i < 8; ++i) tiles.push_back(tile(i * 64, 0, 64, 64, j));
        return tiles;
    };
    FrameDecoder decoder;
    // Holds addresses only for comparison. The buffers go back to the pool when the frame leaves
    // the scope below.
    std::set<const std::uint8_t*> first;
    {
        auto f = decode_frame_tiles(1, 1024, 128, row_of(fine), &decoder);
        ASSERT_TRUE(f);
        for (const auto& t : f->tiles) first.insert(t.rgba.data());
    }
    // Eight tiles of 64 x 64 x 4 bytes make 131072, so the dropped frame returned all of its
    // buffers.
    EXPECT_EQ(decoder.pool()->held_bytes(), 8u * 64 * 64 * 4);
    auto second = row_of(coarse);
    second.push_back(tile(0, 64, 128, 64, wide));  // larger than any buffer kept
    auto reused = decode_frame_tiles(2, 1024, 128, second, &decoder);
    auto fresh = decode_frame_tiles(2, 1024, 128, std::span<const TileRef>(second));
    ASSERT_TRUE(reused && fresh);
    ASSERT_EQ(reused->tiles.size(), fresh->tiles.size());
    std::size_t again = 0;
    for (std::size_t i = 0; i < reused->tiles.size(); ++i) {
        const DecodedTile& r = reused->tiles[i];
        const DecodedTile& n = fresh->tiles[i];
        EXPECT_EQ(std::tie(r.x, r.y, r.w, r.h), std::tie(n.x, n.y, n.w, n.h));
        EXPECT_EQ(r.rgba, n.rgba) << "tile " << i;
        again += first.count(r.rgba.data());
    }
    EXPECT_EQ(again, 8u);  // every buffer of the dropped frame was used again
    // A frame refused after its buffers were taken hands them back too.
    second.back().jpeg = std::span<const std::uint8_t>(wide).first(wide.size() / 2);
    // The frame must be released before the pool is measured; otherwise its buffers would be
    // missing from `kept`.
    reused.reset();
    const std::size_t kept = decoder.pool()->held_bytes();
    EXPECT_FALSE(decode_frame_tiles(3, 1024, 128, second, &decoder));
    EXPECT_EQ(decoder.pool()->held_bytes(), kept);
}
