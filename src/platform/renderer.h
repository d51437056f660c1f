#pragma once
// What the GUI host needs of a renderer: textures with partial updates, drawing the
// toolkit's triangle lists into the window, and reading the drawn frame back.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/image.h"

struct ImDrawData;
struct SDL_Window;

namespace tavro {

using TextureId = void*;  // the toolkit's texture handle

enum class RendererKind { Vulkan, OpenGL, Software };

// Magnification and minification of a texture; every texture is clamped at its edges.
enum class TextureFilter : std::uint8_t { Linear, Nearest };

// A rectangle of a texture, and of the image it is copied from.
struct TextureRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A rectangle of a texture and the pixels that go there: straight RGBA rows, `stride`
// bytes apart, from the rectangle's top-left pixel.
struct TexturePart {
    TextureRect rect;
    const std::uint8_t* rgba = nullptr;
    int stride = 0;
};

// The part of the window whose pixels a frame changes, in window pixels: everything, or
// the listed rectangles (none: the frame draws exactly what the window shows).
struct Damage {
    bool full = false;
    std::vector<TextureRect> rects;  // disjoint, inside the window
    bool empty() const { return !full && rects.empty(); }
    static Damage whole() {
        Damage d;
        d.full = true;
        return d;
    }
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    virtual const char* name() const = 0;     // "vulk", "warp", "opgl", "soft"
    virtual const char* backend() const = 0;  // "Vulkan", "OpenGL", "Software"

    // Straight RGBA rows, `stride` bytes apart.
    virtual Result<TextureId> create_texture(int w, int h, const std::uint8_t* rgba,
                                             TextureFilter filter) = 0;
    Result<TextureId> create_texture(int w, int h, const std::uint8_t* rgba) {
        return create_texture(w, h, rgba, TextureFilter::Linear);
    }
    virtual Status update_texture(TextureId id, int x, int y, int w, int h,
                                  const std::uint8_t* rgba, int stride) = 0;
    virtual void destroy_texture(TextureId id) = 0;
    // Several rectangles at once, each copied from the same place of an image whose
    // top-left pixel is `image` (rows `stride` bytes apart). One call per rectangle here;
    // a renderer that pays per transfer overrides it with one transfer for all.
    virtual Status update_texture_rects(TextureId id, std::span<const TextureRect> rects,
                                        const std::uint8_t* image, int stride);
    // Several rectangles, each from pixels of its own, in order (a later one over an earlier
    // one). Here they are gathered into one image first, for update_texture_rects' single
    // transfer; a renderer whose textures lie in memory it writes copies each straight in.
    virtual Status update_texture_parts(TextureId id, std::span<const TexturePart> parts);

    // Draws one frame over a background of `clear_rgb` (0xRRGGBB) and presents it. Only
    // the pixels inside `damage` may differ from the frame presented before; a renderer
    // may draw more than that, and draws and presents nothing for an empty damage. With
    // `capture`, the window's picture is also read back as RGBA (alpha 255); a read-back
    // that fails leaves `capture` empty and is no failure of the frame.
    virtual Status render(const ImDrawData& dd, std::uint32_t clear_rgb, const Damage& damage,
                          RgbaImage* capture) = 0;

    // Time the last render spent sizing, clearing and rasterising on the CPU (software
    // renderer only; 0 elsewhere and when nothing was drawn).
    virtual double last_raster_ms() const { return 0; }

  private:
    std::vector<std::uint8_t> gathered_;  // update_texture_parts' image, kept for its pages
};

// True when TAVRO_FAIL_READBACK asks the renderers to fail every read-back (tests).
bool readback_forced_to_fail();

// Window flags (SDL_WINDOW_OPENGL / SDL_WINDOW_VULKAN) each renderer needs.
std::uint32_t window_flags_for(RendererKind kind);

// What the system's drivers for `kind` read when they load, set before the window that
// loads them is made: the CPU rasterisers then draw on the thread that submits.
void prepare_driver(RendererKind kind);

// The renderer for `kind` on `window` (made with window_flags_for). `force_soft`
// restricts Vulkan to CPU adapters.
Result<std::unique_ptr<Renderer>> make_renderer(RendererKind kind, bool force_soft,
                                                SDL_Window* window);

}  // namespace tavro
