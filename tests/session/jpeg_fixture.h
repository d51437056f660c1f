#pragma once
// Test JPEGs made with the real encoder.
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

namespace tavro::testing {

// A w x h image of a smooth colour gradient, encoded as baseline (or progressive) JPEG.
inline std::vector<std::uint8_t> make_jpeg(int w, int h, bool progressive = false,
                                           int quality = 85) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = 128;
            p[3] = 255;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
    std::vector<std::uint8_t> out;
    if (tjCompress2(tj, rgba.data(), w, w * 4, h, TJPF_RGBA, &buf, &size, TJSAMP_420, quality,
                    flags) == 0)
        out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

}  // namespace tavro::testing
