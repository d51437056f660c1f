/*
 * Builds desktop-like BGRA pictures and turns them into the messages of one host. A picture
 * depends on its size and seed alone, so a run can be repeated byte for byte up to the encoder.
 * HostFrames::next compares a picture with the one before it, so the order of calls decides which
 * tiles go into a frame.
 */
#include "tools/frame-seeds/host_frames.h"

#include <cstdlib>

namespace tavro::testing {

platform::CaptureFrame screen_picture(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t seed) {
    platform::CaptureFrame f;
    f.width = width;
    f.height = height;
    f.data.resize(std::size_t{width} * height * 4);
    // The + 1 gives seed 0 a start other than zero; the xorshift below would stay at zero for
    // good.
    std::uint32_t rng = seed * 2654435761u + 1;
    auto next = [&] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &f.data[(std::size_t{y} * width + x) * 4];
            // Blue runs from 96 to 160 across the width; a picture one pixel wide divides by 1
            // instead of 0.
            p[0] = static_cast<std::uint8_t>(96 + 64 * x / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<std::uint8_t>(64 + 96 * y / (height > 1 ? height - 1 : 1));
            p[2] = 40;
            p[3] = 255;
        }
    // A few light windows with dark "glyphs": short runs of noise on text lines.
    for (int w = 0; w < 6; ++w) {
        const std::uint32_t ww = width / 4 + next() % (width / 3 + 1);
        const std::uint32_t wh = height / 5 + next() % (height / 3 + 1);
        // The + 1 keeps the modulus above zero and lets a window touch the right edge.
        const std::uint32_t wx = next() % (width - std::min(ww, width) + 1);
        const std::uint32_t wy = next() % (height - std::min(wh, height) + 1);
        for (std::uint32_t y = wy; y < std::min(wy + wh, height); ++y) {
            const bool text_line = (y - wy) % 18 >= 4 && (y - wy) % 18 < 14;
            for (std::uint32_t x = wx; x < std::min(wx + ww, width); ++x) {
                std::uint8_t* p = &f.data[(std::size_t{y} * width + x) * 4];
                // next() runs on text lines only, so reordering these conditions changes every
                // later pixel of noise.
                const bool ink = text_line && (next() & 7) < 3 && (x - wx) % 90 < 70;
                const std::uint8_t v = ink ? 30 : 235;
                p[0] = p[1] = v;
                p[2] = static_cast<std::uint8_t>(ink ? 30 : 240);
            }
        }
    }
    return f;
}

std::vector<proto::peer::Frame> HostFrames::next(const platform::CaptureFrame& picture,
                                                 std::uint8_t quality) {
    std::vector<host::TileJob> jobs;
    for (const host::DirtyRect& r :
         diff_.diff(picture.pixels(), picture.bytes(), picture.width, picture.height))
        jobs.push_back(host::TileJob{r, quality});
    auto tiles = encoder_.encode(picture, jobs, 4);
    if (!tiles.ok()) std::abort();  // the pictures here are always encodable
    auto parts = host::split_parts(std::move(*tiles), seq_, picture.width, picture.height);
    if (!parts.ok()) std::abort();
    // Three parts from 1 leave 4 for the next frame.
    seq_ += static_cast<std::uint32_t>(parts->size());
    return std::move(*parts);
}

}  // namespace tavro::testing
