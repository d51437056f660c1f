#pragma once
// The "soft" renderer: SoftRaster into a kept pixel buffer, presented on the window's
// SDL surface.
#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include "platform/raster_soft.h"
#include "platform/renderer.h"

namespace tavro {

// Copies 0x00RRGGBB words into the window's surface and updates the window. The surface
// is the X server's own image (MIT-SHM where it can), never an OpenGL texture.
class SurfacePresenter {
  public:
    explicit SurfacePresenter(SDL_Window* w);
    Status present(const std::uint32_t* buf, int width, int height);

  private:
    SDL_Window* win_;
};

std::unique_ptr<Renderer> make_soft_renderer(SDL_Window* w);

// Drawn-frame pixels as RGBA with alpha 255.
RgbaImage words_to_rgba(const std::uint32_t* buf, int width, int height);

}  // namespace tavro
