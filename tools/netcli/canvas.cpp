/*
 * Pastes decoded tiles into one tightly packed RGBA buffer and saves that buffer as a PNG; pixels
 * that no tile covers keep what earlier frames of the same size left there.
 */
#include "tools/netcli/canvas.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace tavro::netcli {

void Canvas::apply(const DecodedFrame& frame) {
    if (frame.width != width_ || frame.height != height_) {
        width_ = frame.width;
        height_ = frame.height;
        rgba_.assign(std::size_t(width_) * height_ * 4, 0);
        // Alpha is the fourth byte of each pixel; left at 0, the cleared canvas would be
        // transparent in the PNG instead of black.
        for (std::size_t i = 3; i < rgba_.size(); i += 4) rgba_[i] = 255;
    }
    for (const DecodedTile& t : frame.tiles) {
        // Must come before the unsigned subtractions below, which would wrap. A tile 64 wide at x
        // 600 on a 640-wide canvas copies 40 columns, while its source rows still advance by 64
        // pixels.
        if (t.x >= width_ || t.y >= height_) continue;
        const std::uint32_t w = std::min(t.w, width_ - t.x), h = std::min(t.h, height_ - t.y);
        if (t.rgba.size() < std::size_t(t.w) * t.h * 4) continue;
        for (std::uint32_t row = 0; row < h; ++row)
            std::memcpy(&rgba_[(std::size_t(t.y + row) * width_ + t.x) * 4],
                        &t.rgba[std::size_t(row) * t.w * 4], std::size_t(w) * 4);
    }
}

bool Canvas::write_png(const std::string& path, std::string& error) const {
    if (empty()) {
        error = "no frame received";
        return false;
    }
    if (!stbi_write_png(path.c_str(), static_cast<int>(width_), static_cast<int>(height_), 4,
                        rgba_.data(), static_cast<int>(width_ * 4))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tavro::netcli
