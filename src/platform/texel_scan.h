#pragma once
// What a texture's texels are, as the GPU renderers need to know it. Textures whose every
// texel is white (the font atlas) carry nothing but their alpha: the renderers keep those
// as one byte a texel, read as (1, 1, 1, a), a quarter of the memory with the same
// samples. Opaque ones may be drawn as pictures, replacing what lies under them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavro {

// Whether every texel of the w x h straight-RGBA rectangle at `rgba` (rows `stride` bytes
// apart) is white; false for no pixels at all.
bool all_white(const std::uint8_t* rgba, int w, int h, int stride);

// Whether every texel of that rectangle is opaque; false for no pixels at all.
bool all_opaque(const std::uint8_t* rgba, int w, int h, int stride);

// The alpha bytes of that rectangle, rows packed.
std::vector<std::uint8_t> alpha_of(const std::uint8_t* rgba, int w, int h, int stride);

// Copies `n` straight-RGBA texels to `dst` (4 bytes each, any alignment), as they are or,
// with `bgra`, with red and blue swapped (0xAARRGGBB words); false when any is not opaque.
bool copy_texels(void* dst, const std::uint8_t* src, std::size_t n, bool bgra);

// White texels of the given alpha bytes, rows packed, as straight RGBA.
std::vector<std::uint8_t> white_with(const std::uint8_t* alpha, std::size_t count);

}  // namespace tavro
