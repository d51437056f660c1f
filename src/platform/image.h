#pragma once
// A straight-alpha RGBA image, 4 bytes a pixel (R, G, B, A), rows packed top-down.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace tavro {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {}
    bool valid() const {
        return width > 0 && height > 0 &&
               pixels.size() == static_cast<std::size_t>(width) * height * 4;
    }
};

// PNG through stb_image_write.
Status write_png(const std::string& path, const RgbaImage& img);
// 32-bit top-down BMP (BITMAPV4 header with an alpha mask).
Status write_bmp(const std::string& path, const RgbaImage& img);
// PNG when the path ends in ".png", else BMP.
Status write_image(const std::string& path, const RgbaImage& img);
// Reads a PNG (tests and goldens).
Result<RgbaImage> read_png(const std::string& path);

}  // namespace tavro
