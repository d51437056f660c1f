#pragma once
// The "soft" renderer: SoftRaster into a kept pixel buffer, presented on the window's
// SDL surface.
#include <SDL2/SDL.h>

#include <memory>
#include <span>
#include <vector>

#include "platform/raster_soft.h"
#include "platform/renderer.h"

namespace tavro {

// Copies 0x00RRGGBB words into the window's surface and updates the window. The surface
// is the X server's own image (MIT-SHM where it can), never an OpenGL texture.
class SurfacePresenter {
  public:
    explicit SurfacePresenter(SDL_Window* w);
    // Hands the `rects` of the buffer (width x height words) to the window; all of it when
    // the window's surface is new.
    Status present(const std::uint32_t* buf, int width, int height,
                   std::span<const TextureRect> rects);
    // The window's own pixels, when they are 0x00RRGGBB words in packed rows of exactly
    // width x height, for drawing in place; null otherwise. `fresh`: they are new (the
    // window's size changed) and hold nothing yet.
    std::uint32_t* pixels_in_place(int width, int height, bool& fresh);
    // Hands the `rects` of the pixels drawn in place to the window.
    Status present_in_place(std::span<const TextureRect> rects);

  private:
    SDL_Window* win_;
    const SDL_Surface* shown_ = nullptr;  // the surface last presented to, and its size
    int shown_w_ = 0, shown_h_ = 0;
    std::vector<SDL_Rect> rects_;
};

std::unique_ptr<Renderer> make_soft_renderer(SDL_Window* w);

// Drawn-frame pixels as RGBA with alpha 255.
RgbaImage words_to_rgba(const std::uint32_t* buf, int width, int height);

}  // namespace tavro
