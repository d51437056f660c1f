#include "platform/texel_scan.h"

#include <cstddef>

namespace tavro {

bool all_white(const std::uint8_t* rgba, int w, int h, int stride) {
    if (!rgba || w <= 0 || h <= 0) return false;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * stride;
        // A whole row at a time: the compiler folds the test into wide compares.
        std::uint8_t all = 255;
        for (int x = 0; x < w; ++x) all &= row[x * 4] & row[x * 4 + 1] & row[x * 4 + 2];
        if (all != 255) return false;
    }
    return true;
}

bool all_opaque(const std::uint8_t* rgba, int w, int h, int stride) {
    if (!rgba || w <= 0 || h <= 0) return false;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * stride;
        std::uint8_t all = 255;
        for (int x = 0; x < w; ++x) all &= row[x * 4 + 3];
        if (all != 255) return false;
    }
    return true;
}

std::vector<std::uint8_t> alpha_of(const std::uint8_t* rgba, int w, int h, int stride) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * stride;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) dst[x] = row[x * 4 + 3];
    }
    return out;
}

std::vector<std::uint8_t> white_with(const std::uint8_t* alpha, std::size_t count) {
    std::vector<std::uint8_t> out(count * 4, 255);
    for (std::size_t i = 0; i < count; ++i) out[i * 4 + 3] = alpha[i];
    return out;
}

}  // namespace tavro
