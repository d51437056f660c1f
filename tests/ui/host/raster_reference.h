#pragma once
// The software rasteriser's triangle path as it first stood, one triangle at a time with
// plain per-row arithmetic and nothing skipped: the yardstick that every faster path of
// SoftRaster must match pixel for pixel. Textures are kept as the RGBA they were given.
#include <imgui.h>

#include <cstdint>
#include <map>
#include <vector>

namespace tavro::test {

class ReferenceRaster {
  public:
    // Known under the same id as the rasteriser under test gave it.
    void add_texture(ImTextureID id, int w, int h, const std::uint8_t* rgba, bool nearest);
    // Draws every triangle of `dd` in order over `buf` (width x height words, 0x00RRGGBB).
    void render(const ImDrawData& dd, std::uint32_t* buf, int width, int height) const;

    struct Texture {
        int w = 0, h = 0;
        std::vector<std::uint32_t> texels;  // R | G<<8 | B<<16 | A<<24
        bool nearest = false;
    };

  private:
    std::map<ImTextureID, Texture> textures_;
};

}  // namespace tavro::test
