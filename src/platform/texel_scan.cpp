/*
 * Tests rectangles of texels for being white or opaque, and converts between RGBA and bare alpha
 * bytes. Both tests AND a row's bytes together and compare once per row, stopping at the first row
 * that fails. For a rectangle that passes the white test, taking the alpha out and expanding it
 * again gives back the same texels. The copy finds out about opacity in the same pass that moves
 * the data. No state is kept between calls.
 */
#include "platform/texel_scan.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro {

// Alpha takes no part: a fully transparent white texel still counts as white.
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

// With n == 0 this returns true, unlike all_opaque, which says false for no pixels. A texel that
// is not opaque does not stop the copy; all n are written either way.
bool copy_texels(void* dst_, const std::uint8_t* src, std::size_t n, bool bgra) {
    auto* dst = static_cast<std::uint8_t*>(dst_);
    std::uint32_t all = 0xFF000000u;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four texels a step (the remote screen's tiles arrive at some millions a second):
    // swapping the bytes 0 and 2 of each word is swapping the 16-bit halves of its red and
    // blue bytes.
    __m128i acc = _mm_set1_epi32(-1);
    const __m128i rb = _mm_set1_epi32(0x00FF00FF);
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        acc = _mm_and_si128(acc, v);
        if (bgra) {
            // Bytes 11 22 33 FF load as the word 0xFF332211. The mask leaves 0x00330011, the
            // shuffles make it 0x00110033, and with green and alpha put back the word is
            // 0xFF112233.
            __m128i t = _mm_and_si128(v, rb);
            t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xB1), 0xB1);
            v = _mm_or_si128(_mm_andnot_si128(rb, v), t);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), v);
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    all &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
    // Takes the texels left over from the steps of four (3 of 7), or all of them without SSE2.
    for (; i < n; ++i) {
        std::uint32_t w;
        std::memcpy(&w, src + i * 4, 4);
        all &= w;
        if (bgra) w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
        std::memcpy(dst + i * 4, &w, 4);
    }
    return (all & 0xFF000000u) == 0xFF000000u;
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

// The result's row length is w, whatever `stride` was. w and h must not be negative, as their
// product sizes the vector.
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
