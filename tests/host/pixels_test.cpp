#include <gtest/gtest.h>

#include "platform/capture_frame.h"

namespace tavro::platform {
namespace {

TEST(OutputSize, RuleTable) {
    struct Case {
        std::uint32_t w, h, ow, oh;
    };
    for (const Case& c :
         {Case{2560, 1440, 1920, 1080}, Case{3840, 2160, 1920, 1080}, Case{3440, 1440, 1920, 804},
          Case{1920, 1080, 1920, 1080}, Case{1921, 1080, 1920, 1079}, Case{100000, 1, 1920, 1}}) {
        auto [ow, oh] = output_size(c.w, c.h);
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h;
    }
}

TEST(ScaleCopy, SameSizeHonoursStrideAndSetsAlpha) {
    const std::uint32_t w = 3, h = 2, stride = 20;
    std::vector<std::uint8_t> src(stride * h, 7);
    for (std::uint32_t i = 0; i < w * 4; ++i) src[stride + i] = std::uint8_t(i);
    std::vector<std::uint8_t> dst(w * h * 4, 0);
    scale_copy(src.data(), src.size(), w, h, stride, dst.data(), dst.size(), w, h, 8);
    for (std::uint32_t i = 0; i < w * 4; ++i) {
        EXPECT_EQ(dst[i], i % 4 == 3 ? 255 : 7);
        EXPECT_EQ(dst[w * 4 + i], i % 4 == 3 ? 255 : i);
    }
}

TEST(ScaleCopy, FlatAreaKeepsValueAndBandsAgree) {
    // A flat image stays exact; a gradient scaled on 1 and 8 threads gives the same bytes.
    const std::uint32_t sw = 2560, sh = 1440, dw = 1920, dh = 1080;
    std::vector<std::uint8_t> flat(sw * sh * 4, 93);
    std::vector<std::uint8_t> out(dw * dh * 4);
    scale_copy(flat.data(), flat.size(), sw, sh, sw * 4, out.data(), out.size(), dw, dh, 8);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 4 == 3 ? 255 : 93);

    std::vector<std::uint8_t> grad(sw * sh * 4);
    for (std::size_t i = 0; i < grad.size(); ++i) grad[i] = std::uint8_t((i * 7) ^ (i >> 11));
    std::vector<std::uint8_t> one(dw * dh * 4), eight(dw * dh * 4);
    scale_copy(grad.data(), grad.size(), sw, sh, sw * 4, one.data(), one.size(), dw, dh, 1);
    scale_copy(grad.data(), grad.size(), sw, sh, sw * 4, eight.data(), eight.size(), dw, dh, 8);
    EXPECT_EQ(one, eight);
    // Few rows, many threads: every row is still written.
    std::vector<std::uint8_t> five(dw * 5 * 4, 0);
    scale_copy(flat.data(), flat.size(), sw, sh, sw * 4, five.data(), five.size(), dw, 5, 8);
    for (std::size_t i = 0; i < five.size(); ++i) ASSERT_EQ(five[i], i % 4 == 3 ? 255 : 93);
}

TEST(ScaleCopy, BilinearHalvesTwoColumns) {
    // 4x1 -> 2x1: destination pixel 0 samples source position 0.5, between 0 and 1.
    std::vector<std::uint8_t> src = {0,   0,   0,   0, 100, 100, 100, 0,
                                     200, 200, 200, 0, 255, 255, 255, 0};
    std::vector<std::uint8_t> dst(8);
    scale_copy(src.data(), src.size(), 4, 1, 16, dst.data(), dst.size(), 2, 1, 1);
    EXPECT_EQ(dst[0], 50);
    EXPECT_EQ(dst[4], 228);  // (200 * 128 + 255 * 128 + 128) / 256
    EXPECT_EQ(dst[7], 255);
}

TEST(BlankFrame, SampleThreshold) {
    EXPECT_TRUE(is_blank_frame(nullptr, 0));
    std::uint8_t three[3] = {1, 2, 3};
    EXPECT_TRUE(is_blank_frame(three, 3));

    const std::size_t len = 1920 * 1080 * 4;
    std::vector<std::uint8_t> f(len, 0);
    f[0] = 255;  // pixel 0 differs from every other sample
    EXPECT_FALSE(is_blank_frame(f.data(), len));
    f[0] = 0;
    const std::size_t step = len / 32768;  // 253 pixels
    for (std::size_t k = 1; k <= 16; ++k) f[k * step * 4 + 1] = 9;
    EXPECT_TRUE(is_blank_frame(f.data(), len));
    f[17 * step * 4 + 1] = 9;
    EXPECT_FALSE(is_blank_frame(f.data(), len));
}

TEST(ComposeCursor, PremultipliedOverScaledAndClipped) {
    CaptureFrame f;
    f.width = 1920;
    f.height = 1080;
    f.data.assign(std::size_t(f.width) * f.height * 4, 200);
    PremulCursor c;
    c.width = c.height = 48;
    c.bgra.assign(48 * 48 * 4, 0);
    // Opaque red, half-transparent premultiplied white, one fully transparent pixel.
    for (std::size_t i = 0; i < 48 * 48; ++i) {
        c.bgra[i * 4 + 2] = 255;
        c.bgra[i * 4 + 3] = 255;
    }
    c.bgra[4 * 47 + 0] = c.bgra[4 * 47 + 1] = c.bgra[4 * 47 + 2] = 0;
    c.bgra[4 * 47 + 3] = 0;
    c.bgra[4 * 48 + 0] = c.bgra[4 * 48 + 1] = c.bgra[4 * 48 + 2] = c.bgra[4 * 48 + 3] = 128;
    compose_cursor(f, 2560, 1440, c, 100, 100);
    auto px = [&](int x, int y) { return &f.data[(std::size_t(y) * f.width + x) * 4]; };
    // Drawn at 75 % size: 36x36 from (75, 75).
    EXPECT_EQ(px(75, 75)[2], 255);
    EXPECT_EQ(px(75, 75)[0], 0);
    EXPECT_EQ(px(110, 110)[2], 255);
    EXPECT_EQ(px(111, 111)[2], 200);
    EXPECT_EQ(px(74, 75)[2], 200);
    // Source row 1 of the picture is its second row: drawn row 1 samples source row 1.
    EXPECT_EQ(px(75, 76)[0], (200 * 127 + 127) / 255 + 128);
    // Partly off the top-left edge: nothing written outside, no crash.
    c.hot_x = c.hot_y = 20;
    compose_cursor(f, 2560, 1440, c, 5, 5);
    EXPECT_EQ(px(0, 0)[2], 255);
}

}  // namespace
}  // namespace tavro::platform
