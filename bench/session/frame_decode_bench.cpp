// 64x64 tiles per second through decode_frame_tiles, next to TurboJPEG decoding the same
// tiles directly, so the cost of the checks and the frame bookkeeping shows; and through a
// session's decoder, which reuses the buffers of dropped frames and decodes on workers.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "jpeg_fixture.h"
#include "net/frame_decode.h"

using namespace tavro;

namespace {

constexpr int kTilesPerFrame = 240;  // a 1280x768 screen changing everywhere

const std::vector<std::uint8_t>& tile_jpeg() {
    static const auto j = tavro::testing::make_jpeg(64, 64, false, 80);
    return j;
}

std::vector<TileRef> frame_tiles() {
    std::vector<TileRef> tiles;
    for (int i = 0; i < kTilesPerFrame; ++i)
        tiles.push_back(TileRef{static_cast<std::uint16_t>(i % 20 * 64),
                                static_cast<std::uint16_t>(i / 20 * 64), 64, 64, tile_jpeg()});
    return tiles;
}

void BM_DecodeFrameTiles(benchmark::State& state) {
    const auto tiles = frame_tiles();
    for (auto _ : state) {
        auto f = decode_frame_tiles(1, 1280, 768, tiles);
        if (!f) state.SkipWithError("refused");
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations() * kTilesPerFrame);
}
BENCHMARK(BM_DecodeFrameTiles)->Unit(benchmark::kMillisecond);

// As a session decodes: each frame dropped before the next, its buffers kept for it.
void BM_DecodeFrameTilesSessionDecoder(benchmark::State& state) {
    const auto tiles = frame_tiles();
    FrameDecoder decoder;
    for (auto _ : state) {
        auto f = decode_frame_tiles(1, 1280, 768, tiles, &decoder);
        if (!f) state.SkipWithError("refused");
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations() * kTilesPerFrame);
}
BENCHMARK(BM_DecodeFrameTilesSessionDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurboJpegDirect(benchmark::State& state) {
    const auto& j = tile_jpeg();
    tjhandle tj = tjInitDecompress();
    std::vector<std::uint8_t> out(64 * 64 * 4);
    for (auto _ : state) {
        for (int i = 0; i < kTilesPerFrame; ++i) {
            if (tjDecompress2(tj, j.data(), j.size(), out.data(), 64, 256, 64, TJPF_RGBA, 0) != 0)
                state.SkipWithError("decode");
            benchmark::DoNotOptimize(out.data());
        }
    }
    tjDestroy(tj);
    state.SetItemsProcessed(state.iterations() * kTilesPerFrame);
}
BENCHMARK(BM_TurboJpegDirect)->Unit(benchmark::kMillisecond);

// The same into a new buffer per tile, as a frame handed to another thread needs: most of
// the gap to the direct decode is touching fresh memory, not the checks.
void BM_TurboJpegDirectFreshBuffers(benchmark::State& state) {
    const auto& j = tile_jpeg();
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        std::vector<std::vector<std::uint8_t>> frame;
        frame.reserve(kTilesPerFrame);
        for (int i = 0; i < kTilesPerFrame; ++i) {
            frame.emplace_back(64 * 64 * 4);
            if (tjDecompress2(tj, j.data(), j.size(), frame.back().data(), 64, 256, 64, TJPF_RGBA,
                              0) != 0)
                state.SkipWithError("decode");
        }
        benchmark::DoNotOptimize(frame);
    }
    tjDestroy(tj);
    state.SetItemsProcessed(state.iterations() * kTilesPerFrame);
}
BENCHMARK(BM_TurboJpegDirectFreshBuffers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
