/*
 * Writes RGBA images as PNG or BMP and reads PNG back through stb, whose code is compiled into
 * this unit with static linkage. The writers refuse an image whose buffer does not match its size,
 * then report failure as a text with the path. The BMP is built whole in memory and written in one
 * call.
 */
#include "platform/image.h"

#include <cstdio>
#include <cstring>
#include <memory>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace tavro {

namespace {
// Low byte first, as BMP wants on any host: put32 of 0x11223344 appends 44 33 22 11.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
}  // namespace

Status write_png(const std::string& path, const RgbaImage& img) {
    if (!img.valid()) return err("png: empty image");
    if (!stbi_write_png(path.c_str(), img.width, img.height, 4, img.pixels.data(), img.width * 4))
        return err("png: cannot write " + path);
    return {};
}

Status write_bmp(const std::string& path, const RgbaImage& img) {
    if (!img.valid()) return err("bmp: empty image");
    // Rows need no padding, since four-byte pixels already end each row on a four-byte boundary.
    const std::uint32_t data = static_cast<std::uint32_t>(img.pixels.size());
    const std::uint32_t header = 14 + 108;
    std::vector<std::uint8_t> b;
    b.reserve(header + data);
    b.push_back('B');
    b.push_back('M');
    put32(b, header + data);
    put32(b, 0);
    put32(b, header);
    put32(b, 108);  // BITMAPV4HEADER
    put32(b, static_cast<std::uint32_t>(img.width));
    put32(b, static_cast<std::uint32_t>(-img.height));  // negative: top-down rows
    put16(b, 1);
    put16(b, 32);
    put32(b, 3);  // BI_BITFIELDS
    put32(b, data);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0x00ff0000);  // masks: B, G, R, A bytes in memory order
    put32(b, 0x0000ff00);
    put32(b, 0x000000ff);
    put32(b, 0xff000000);
    put32(b, 0x73524742);                      // LCS_sRGB
    for (int i = 0; i < 12; ++i) put32(b, 0);  // endpoints and gamma
    // R, G, B, A becomes B, G, R, A: bytes 10 20 30 ff are stored as 30 20 10 ff, which read as a
    // little-endian word is 0xff102030 and fits the masks.
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        b.push_back(img.pixels[i + 2]);
        b.push_back(img.pixels[i + 1]);
        b.push_back(img.pixels[i]);
        b.push_back(img.pixels[i + 3]);
    }
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return err("bmp: cannot open " + path);
    if (std::fwrite(b.data(), 1, b.size(), f.get()) != b.size())
        return err("bmp: cannot write " + path);
    return {};
}

Status write_image(const std::string& path, const RgbaImage& img) {
    // The match is case-sensitive, so "a.PNG" gets a BMP.
    const bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    return png ? write_png(path, img) : write_bmp(path, img);
}

Result<RgbaImage> read_png(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds; n merely reports the
    // file's own count.
    std::uint8_t* p = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!p) return err("png: cannot read " + path);
    RgbaImage img(w, h);
    std::memcpy(img.pixels.data(), p, img.pixels.size());
    stbi_image_free(p);
    return img;
}

}  // namespace tavro
