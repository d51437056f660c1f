#pragma once
// Screen images as the host hands them around: BGRA, 4 bytes a pixel, rows packed.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavro::platform {

struct CaptureFrame {
    std::vector<std::uint8_t> data;  // exactly width * height * 4 bytes after a good grab
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Frames are at most 1920 wide; wider screens keep their aspect ratio, rounded half up.
std::pair<std::uint32_t, std::uint32_t> output_size(std::uint32_t w, std::uint32_t h);

// Copies a BGRA image into dst (dst_w * dst_h * 4 bytes), bilinear 8.8 fixed point when
// the sizes differ, over up to 8 threads. The fourth byte of every output pixel is 255.
// The caller guarantees the source holds stride * (src_h - 1) + src_w * 4 bytes.
void scale_copy(const std::uint8_t* src, std::size_t src_len, std::uint32_t src_w,
                std::uint32_t src_h, std::size_t src_stride, std::uint8_t* dst, std::size_t dst_len,
                std::uint32_t dst_w, std::uint32_t dst_h, unsigned threads);

// One colour, judged on about 8,200 sampled pixels (at most one sample in 500 differs).
bool is_blank_frame(const std::uint8_t* data, std::size_t len);

// A cursor picture with premultiplied colours, BGRA.
struct PremulCursor {
    std::vector<std::uint8_t> bgra;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t hot_x = 0;
    std::int32_t hot_y = 0;
};

// Draws the cursor whose hot spot is at (cx, cy) of a screen out_w x out_h into a frame
// scaled from that screen (nearest-pixel sampling, premultiplied "over").
void compose_cursor(CaptureFrame& frame, std::uint32_t out_w, std::uint32_t out_h,
                    const PremulCursor& cur, std::int64_t cx, std::int64_t cy);

// Worker threads for pixel work: the machine's parallelism, 1..8.
unsigned pixel_threads();

}  // namespace tavro::platform
