// The remote screen scaled into the window, one thread, whole picture: the scaler with the
// triangle sampler's arithmetic (picture_scale.h) beside pixman's bilinear scaler as the
// rasteriser drove it before (runs of 128 pixels, then the alpha byte cleared). Sizes: the
// 1920x1080 screen into the 1280x800 window's view, into a maximised 1920x1200 window's
// view, and texel for pixel.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/picture_scale.h"

using namespace tavro;

namespace {

// Times two ways of scaling one picture, and the making of a scaling plan by itself. The argument
// of each benchmark is an index into kCases. BM_Scaler and BM_Pixman read the same cached texels,
// write a buffer of the same size and count destination pixels as items, so their rates compare
// directly. BM_Scaler makes its plan once before the timed loop, and BM_PlanMade shows what that
// step costs.
constexpr int kTexW = 1920, kTexH = 1080;

struct Case {
    int w, h;  // destination pixels
};
// The DenseRange(0, 2) registrations index this table, so their upper bound has to follow its
// length.
constexpr Case kCases[] = {{1180, 664}, {1700, 956}, {1920, 1080}};

const std::vector<std::uint32_t>& texels() {
    static const std::vector<std::uint32_t> t = [] {
        std::vector<std::uint32_t> v(static_cast<std::size_t>(kTexW) * kTexH);
        std::uint32_t s = 7;
        for (auto& px : v) {
            // The fixed seed and the unsigned wraparound give the same picture on every run. The
            // low bits of such a generator repeat quickly, so the shift drops them from the
            // colour.
            s = s * 1664525u + 1013904223u;
            px = 0xFF000000u | (s >> 8);
        }
        return v;
    }();
    return t;
}

PictureCorner corner(float x, float y, float u, float v) {
    return {static_cast<std::int64_t>(x * 256.0 + 0.5),
            static_cast<std::int64_t>(y * 256.0 + 0.5),
            x,
            y,
            u,
            v};
}

void BM_Scaler(benchmark::State& state) {
    const Case c = kCases[state.range(0)];
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(c.w) * c.h);
    const PictureClip clip{0, 0, c.w, c.h};
    auto plan = PicturePlan::make(corner(0, 0, 0, 0), corner(c.w, c.h, 1, 1), kTexW, kTexH, clip);
    if (!plan) {
        state.SkipWithError("no plan");
        return;
    }
    for (auto _ : state) {
        plan->draw(texels().data(), clip, buf.data(), c.w);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * c.w * c.h);
}

void BM_Pixman(benchmark::State& state) {
    const Case c = kCases[state.range(0)];
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(c.w) * c.h);
    const double sx = static_cast<double>(kTexW) / c.w, sy = static_cast<double>(kTexH) / c.h;
    for (auto _ : state) {
        pixman_image_t* dst =
            pixman_image_create_bits_no_clear(PIXMAN_x8r8g8b8, c.w, c.h, buf.data(), c.w * 4);
        pixman_image_t* src = pixman_image_create_bits_no_clear(
            PIXMAN_a8r8g8b8, kTexW, kTexH, const_cast<std::uint32_t*>(texels().data()), kTexW * 4);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // Bilinear samples that reach past the border take the edge texel instead of blending with
        // transparent black.
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
        // The last run is what remains: at 1180 pixels, nine runs cover 1152 and the tenth has 28.
        for (int x = 0; x < c.w; x += 128) {
            pixman_transform_t m;
            pixman_transform_init_identity(&m);
            m.matrix[0][0] = pixman_double_to_fixed(sx);
            m.matrix[1][1] = pixman_double_to_fixed(sy);
            // Each run samples from source position 0, so the matrix carries its offset: at a
            // width of 1180 sx is about 1.627, and the run at x = 128 starts near texel 208.
            m.matrix[0][2] = pixman_double_to_fixed(sx * x);
            m.matrix[1][2] = 0;
            pixman_image_set_transform(src, &m);
            pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, x, 0,
                                     std::min(128, c.w - x), c.h);
        }
        pixman_image_unref(src);
        pixman_image_unref(dst);
        for (auto& px : buf) px &= 0x00ffffffu;
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * c.w * c.h);
}

void BM_PlanMade(benchmark::State& state) {
    const Case c = kCases[state.range(0)];
    for (auto _ : state) {
        // Corners off the pixel grid make the picture touch one more column and row, hence the
        // clip of w + 1 by h + 1.
        auto plan =
            PicturePlan::make(corner(0.3f, 0.6f, 0, 0), corner(c.w + 0.3f, c.h + 0.6f, 1, 1), kTexW,
                              kTexH, {0, 0, c.w + 1, c.h + 1});
        benchmark::DoNotOptimize(plan);
    }
}

}  // namespace

BENCHMARK(BM_Scaler)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanMade)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
