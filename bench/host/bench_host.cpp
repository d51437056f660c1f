// Pixel work of the host stream next to its natural baselines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "net/host/encode.h"
#include "net/host/tiles.h"
#include "platform/capture_frame.h"

namespace {

using namespace tavro;

// Times the tile comparison beside a memcmp of as many bytes, then the scaled copy and the JPEG
// encoding of tiles. Inputs come from fixed seeds or plain formulas and are made before the timed
// loops, so each run works on the same bytes. Noise serves where only the amount of data matters,
// and desktop() feeds the encoder, whose work depends on the content.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// A desktop-like picture: gradients and blocks, so JPEG work is realistic.
platform::CaptureFrame desktop(std::uint32_t w, std::uint32_t h) {
    platform::CaptureFrame f;
    f.width = w;
    f.height = h;
    f.data.resize(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &f.data[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t(y * 255 / h);
            // Blocks of 37 by 23 pixels, the value wrapping at 256: x = 74, y = 23 gives (2 ^ 1) *
            // 29 = 87.
            p[2] = std::uint8_t(((x / 37) ^ (y / 23)) * 29);
            p[3] = 255;
        }
    return f;
}

void BM_TileDiff1080p(benchmark::State& st) {
    const auto a = noise(1920 * 1080 * 4, 1);
    host::TileDiff d;
    (void)d.diff(a.data(), a.size(), 1920, 1080);
    // The same picture went through diff once before the loop, so each timed call compares
    // unchanged pixels.
    for (auto _ : st) benchmark::DoNotOptimize(d.diff(a.data(), a.size(), 1920, 1080));
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(a.size()));
}
BENCHMARK(BM_TileDiff1080p);

void BM_Memcmp1080p(benchmark::State& st) {
    const auto a = noise(1920 * 1080 * 4, 1);
    // An equal copy at another address makes memcmp read both buffers to the end.
    const auto b = a;
    for (auto _ : st) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(a.size()));
}
BENCHMARK(BM_Memcmp1080p);

void BM_ScaleCopy1440To1080(benchmark::State& st) {
    const auto src = noise(2560 * 1440 * 4, 2);
    std::vector<std::uint8_t> dst(1920 * 1080 * 4);
    for (auto _ : st) {
        platform::scale_copy(src.data(), src.size(), 2560, 1440, 2560 * 4, dst.data(), dst.size(),
                             1920, 1080, unsigned(st.range(0)));
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ScaleCopy1440To1080)->Arg(1)->Arg(8)->UseRealTime();

void BM_EncodeFull1080p(benchmark::State& st) {
    const auto f = desktop(1920, 1080);
    host::TileDiff d;
    std::vector<host::TileJob> jobs;
    // The jobs come from the first diff of a fresh TileDiff, which has no earlier picture to
    // compare with.
    for (const auto& r : d.diff(f.data.data(), f.data.size(), 1920, 1080))
        jobs.push_back(host::TileJob{r, 45});
    host::TileEncoder enc;
    std::size_t bytes = 0;
    for (auto _ : st) {
        auto tiles = enc.encode(f, jobs, std::size_t(st.range(0)));
        // Reset on each pass, so the counter reports the JPEG size of one picture and not a sum
        // over the iterations.
        bytes = 0;
        for (const auto& t : *tiles) bytes += t.jpeg.size();
        benchmark::DoNotOptimize(bytes);
    }
    st.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeFull1080p)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
