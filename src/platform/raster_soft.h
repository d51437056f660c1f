#pragma once
// An exact CPU rasteriser for the toolkit's triangle lists: integer edge functions with
// a top-left fill rule, per-vertex colour, bilinear texture sampling, clip rectangles
// and straight-alpha source-over blending, into 0x00RRGGBB words. The same input gives
// the same pixels on every run.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/renderer.h"

struct ImDrawData;

namespace tavro {
class WorkerPool;
}

namespace tavro {

class SoftRaster {
  public:
    SoftRaster();
    ~SoftRaster();
    SoftRaster(const SoftRaster&) = delete;
    SoftRaster& operator=(const SoftRaster&) = delete;

    // `nearest`: sampled without blending neighbouring texels.
    TextureId create_texture(int w, int h, const std::uint8_t* rgba, bool nearest = false);
    bool update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* rgba,
                        int stride);
    void destroy_texture(TextureId id);

    // Draws over `buf` (width x height words, rows packed). `threads` > 1 splits the
    // buffer into bands drawn in parallel; the result does not depend on it.
    void render(const ImDrawData& dd, std::uint32_t* buf, int width, int height, int threads = 1);

    struct Texture {
        int w = 0, h = 0;
        std::vector<std::uint32_t> texels;  // R | G<<8 | B<<16 | A<<24
        bool nearest = false;
    };

  private:
    void render_band(const ImDrawData& dd, std::uint32_t* buf, int width, int height, int y0,
                     int y1);
    std::unordered_map<std::uintptr_t, Texture> textures_;
    std::uintptr_t next_id_ = 1;
    // Kept between frames, so a frame starts no threads; made at the first parallel frame.
    std::unique_ptr<WorkerPool> pool_;
    int pool_threads_ = 0;
};

}  // namespace tavro
