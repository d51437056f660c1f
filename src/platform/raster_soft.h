#pragma once
// An exact CPU rasteriser for the toolkit's triangle lists: integer edge functions with
// a top-left fill rule, per-vertex colour, bilinear texture sampling, clip rectangles
// and straight-alpha source-over blending, into 0x00RRGGBB words. An untinted, unrotated
// rectangle of an opaque picture (the remote screen) goes through a scaler of its own
// (picture_scale.h) that draws the very pixels its triangles would, without sampling each
// pixel on its own. It can draw only some rectangles of a frame,
// leaving the rest of the buffer as it is. The same input gives the same pixels on every
// run.
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/picture_scale.h"
#include "platform/renderer.h"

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
    // Several parts, each from pixels of its own, in order (a later one over an earlier
    // one); false at the first part that does not fit, the ones before it written.
    bool update_parts(TextureId id, std::span<const TexturePart> parts);
    void destroy_texture(TextureId id);

    // The threads a window's frames are drawn with: one a core, at most 8.
    static int default_threads();

    // Draws over `buf` (width x height words, rows packed). `threads` > 1 splits the
    // buffer into pieces drawn in parallel; the result does not depend on it.
    void render(const ImDrawData& dd, std::uint32_t* buf, int width, int height, int threads = 1);
    // Fills each of `rects` with `clear_rgb` and draws the frame inside it; the pixels
    // there come out as a whole render over that colour would draw them, the others keep
    // what they hold.
    void render_rects(const ImDrawData& dd, std::uint32_t* buf, int width, int height,
                      std::span<const TextureRect> rects, std::uint32_t clear_rgb, int threads = 1);

    // Image rectangles of the last frame that the scaler took (the others were triangles).
    std::size_t pictures_scaled() const { return plans_.size(); }

    struct Texture {
        int w = 0, h = 0;
        // R | G<<8 | B<<16 | A<<24, or 0xAARRGGBB when `bgra`; empty when `alpha` holds
        // the texture
        std::vector<std::uint32_t> texels;
        std::vector<std::uint8_t> alpha;  // white texels, their alpha alone
        bool nearest = false;
        bool bgra = false;    // fixed when made: opaque and smooth then
        bool opaque = false;  // every texel's alpha is 255
        bool picture() const { return bgra && opaque && !nearest; }
    };
    struct Vtx {
        std::int64_t x, y;  // sub-pixel fixed point
        float fx, fy;       // pixels
        float u, v;
        std::uint32_t col;
    };
    struct Clip {
        int x0, y0, x1, y1;  // pixel rows/columns, half open
    };

  private:
    struct Cmd {
        const ImDrawList* list;
        const ImDrawCmd* cmd;
        Clip clip;
        const Texture* tex;
    };
    enum class TriKind : std::uint8_t { Triangle, Quad, Callback };
    struct TriRef {
        std::uint32_t cmd;    // into cmds_
        std::uint32_t first;  // first index of the triangle (or of the quad's six)
        TriKind kind;
        int x0, y0, x1, y1;  // pixels it may cover, inclusive
    };
    struct Piece {
        int x0, y0, x1, y1, band;
    };
    void draw(const ImDrawData& dd, std::uint32_t* buf, int width, int height,
              std::span<const TextureRect> rects, std::optional<std::uint32_t> clear, int threads);
    bool load_triangle(const Cmd& c, unsigned first, Vtx out[3]) const;
    static bool is_image_quad(const Vtx t[3], const Vtx q[3]);
    // The frame's image rectangles that the scaler draws, found while binning.
    struct QuadRef {
        std::uint32_t cmd, first;
        std::size_t plan;  // into plans_; none when the triangle path draws it
    };
    void plan_pictures();
    const PicturePlan* picture_plan(std::uint32_t cmd, std::uint32_t first) const;

    std::unordered_map<std::uintptr_t, Texture> textures_;
    // The frame being drawn; kept between frames for their storage.
    ImVec2 off_{}, sc_{1, 1};
    std::vector<Cmd> cmds_;
    std::vector<std::vector<TriRef>> bands_;
    std::vector<Piece> pieces_;
    std::vector<int> band_lo_, band_hi_, band_drawn_;
    std::vector<QuadRef> quads_;
    std::vector<PicturePlan> plans_;  // kept between frames: their tables outlast a frame
    std::uintptr_t next_id_ = 1;
    // Kept between frames, so a frame starts no threads; made at the first parallel frame.
    std::unique_ptr<WorkerPool> pool_;
    int pool_threads_ = 0;
};

}  // namespace tavro
