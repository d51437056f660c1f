#pragma once
// Screen images as the host hands them around: BGRA, 4 bytes a pixel, rows packed.
// A grabber may lend its own image in place of copying it into the frame.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavro::platform {

struct CaptureFrame {
    std::vector<std::uint8_t> data;  // exactly width * height * 4 bytes after a good grab
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Set instead of `data` by a grabber that lends its own image (width * height * 4
    // bytes, rows packed), valid until its next grab or its end; null when `data` holds
    // the pixels. A grabber that fills `data` sets it back to null.
    const std::uint8_t* view = nullptr;

    // What readers use: the lent image, or `data`.
    const std::uint8_t* pixels() const { return view ? view : data.data(); }
    std::size_t bytes() const { return view ? std::size_t(width) * height * 4 : data.size(); }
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
// The same on width x height packed pixels.
void compose_cursor(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                    std::uint32_t out_w, std::uint32_t out_h, const PremulCursor& cur,
                    std::int64_t cx, std::int64_t cy);

// A rectangle of frame pixels.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};
// The pixels of the frame that compose_cursor with the same arguments may change, clipped
// to the frame; empty when it would draw nothing.
PixelRect cursor_area(std::uint32_t width, std::uint32_t height, std::uint32_t out_w,
                      std::uint32_t out_h, const PremulCursor& cur, std::int64_t cx,
                      std::int64_t cy);

// What a grabber's wait for a change ended with: it cannot wait (poll it instead),
// something may have changed (grab now), or it was woken or its time ran out.
enum class ChangeWait { Unsupported, Changed, Quiet };

// Worker threads for pixel work: the machine's parallelism, 1..8.
unsigned pixel_threads();

}  // namespace tavro::platform
