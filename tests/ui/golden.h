#pragma once
// Exact comparison of a picture with its golden in the test's golden/ folder; with
// TAVRO_UPDATE_GOLDENS=1 the picture becomes the golden. A differing picture is written
// beside the test's temporary files for a look.
//
// ImGui's anti-aliased edges use the processor's approximate reciprocal square root
// (rsqrtss), which CPU makers round differently: on a CPU whose rounding differs from
// the one the goldens were drawn on, edge pixels move by one step, so there each channel
// may differ by one. The signature file beside this header names the goldens' CPU.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/image.h"

namespace tavro::test {

// A hash of rsqrtss over a spread of inputs: equal on CPUs that round it alike.
inline std::string rsqrt_signature() {
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 1; i <= 4096; ++i) {
        const float x = static_cast<float>(i) * 0.37f;
        const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
        std::uint32_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    }
    return std::to_string(h);
}

inline std::filesystem::path golden_cpu_file() {
    return std::filesystem::path(__FILE__).parent_path() / "golden_cpu.txt";
}

// True when this CPU draws the goldens' very pixels.
inline bool same_cpu_as_goldens() {
    static const bool same = [] {
        std::ifstream in(golden_cpu_file());
        std::string want;
        in >> want;
        return want == rsqrt_signature();
    }();
    return same;
}

// Counts the pixels of `img` that differ from `golden`: exactly on the goldens' CPU,
// else beyond one step in some channel.
inline std::size_t golden_diff(const RgbaImage& img, const RgbaImage& golden) {
    const int slack = same_cpu_as_goldens() ? 0 : 1;
    std::size_t diff = 0;
    for (std::size_t k = 0; k + 3 < img.pixels.size(); k += 4) {
        bool off = false;
        for (std::size_t c = 0; c < 4; ++c)
            off |= std::abs(int(img.pixels[k + c]) - int(golden.pixels[k + c])) > slack;
        diff += off;
    }
    return diff;
}

inline void check_golden_at(const RgbaImage& img, const std::string& path,
                            const std::string& name) {
    if (std::getenv("TAVRO_UPDATE_GOLDENS")) {
        ASSERT_TRUE(write_png(path, img));
        std::ofstream(golden_cpu_file()) << rsqrt_signature() << "\n";
        return;
    }
    auto golden = read_png(path);
    ASSERT_TRUE(golden) << golden.error();
    ASSERT_EQ(golden->width, img.width);
    ASSERT_EQ(golden->height, img.height);
    const std::size_t diff = golden_diff(img, *golden);
    if (diff) (void)write_png(std::string(::testing::TempDir()) + "/actual_" + name, img);
    EXPECT_EQ(diff, 0u) << name << " differs; actual written to " << ::testing::TempDir()
                        << (same_cpu_as_goldens() ? ""
                                                  : " (compared within one step: another CPU)");
}

inline void check_golden(const RgbaImage& img, const std::string& name) {
    check_golden_at(img, std::string(TAVRO_TEST_SOURCE_DIR) + "/golden/" + name, name);
}

}  // namespace tavro::test
