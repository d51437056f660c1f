/*
 * Draws frames on the CPU and hands the changed rectangles to the window's SDL surface. A frame
 * first asks the presenter for the surface's own pixels; when their layout fits, the rasteriser
 * draws straight into them and the window only has to be told which rectangles changed. Otherwise
 * it draws into a kept buffer, and those rectangles are copied across. The presenter remembers the
 * surface it last used and its size, and a different one makes the whole window count as changed.
 * An undamaged frame on an unchanged window draws nothing.
 */
#include "platform/render_soft.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tavro {

SurfacePresenter::SurfacePresenter(SDL_Window* w) : win_(w) {
    // Left to itself, SDL backs a window surface on Linux with an OpenGL texture wherever
    // a GL driver loads, Mesa's llvmpipe included: a second software renderer and its
    // threads behind ours, about 11 ms more per 1280x800 frame than the X server's shared
    // image, and the very driver this renderer stands in for when that one fails. Read
    // when the window's surface is first made; SDL_FRAMEBUFFER_ACCELERATION still wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// The width is the buffer's row length in words and may exceed the window's, so rows with padding
// at their end can be passed as they are; the smaller of buffer and surface bounds what is copied.
// Rectangles are clipped to that area and empty ones dropped: x -10 with width 30 becomes x 0 with
// width 20.
Status SurfacePresenter::present(const std::uint32_t* buf, int width, int height,
                                 std::span<const TextureRect> rects) {
    SDL_Surface* s = SDL_GetWindowSurface(win_);
    if (!s) return err(std::string("surface presenter: ") + SDL_GetError());
    const int w = std::min(width, s->w), h = std::min(height, s->h);
    // A surface made anew (the window's size changed) holds nothing yet.
    const TextureRect whole{0, 0, w, h};
    if (s != shown_ || s->w != shown_w_ || s->h != shown_h_) rects = {&whole, 1};
    rects_.clear();
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (const TextureRect& r : rects) {
        const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
        const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
        if (x0 >= x1 || y0 >= y1) continue;
        rects_.push_back({x0, y0, x1 - x0, y1 - y0});
        // Source rows are counted in words of the buffer's width, target rows in bytes of the
        // surface's pitch; the two may differ, so the rows are copied one at a time.
        const std::uint32_t* from = buf + static_cast<std::size_t>(y0) * width + x0;
        auto* to = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y0) * s->pitch +
                   static_cast<std::size_t>(x0) * 4;
        if (s->format->format == SDL_PIXELFORMAT_RGB888) {
            for (int y = y0; y < y1; ++y, from += width, to += s->pitch)
                std::memcpy(to, from, static_cast<std::size_t>(x1 - x0) * 4);
        } else {
            // The target offset is worked out again here because a surface of another format need
            // not have four bytes a pixel, which the pointer for the plain copy assumes.
            SDL_ConvertPixels(
                x1 - x0, y1 - y0, SDL_PIXELFORMAT_RGB888, from, width * 4, s->format->format,
                static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y0) * s->pitch +
                    static_cast<std::size_t>(x0) * s->format->BytesPerPixel,
                s->pitch);
        }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    shown_ = s;
    shown_w_ = s->w;
    shown_h_ = s->h;
    if (rects_.empty()) return {};
    const int n = static_cast<int>(rects_.size());
    if (SDL_UpdateWindowSurfaceRects(win_, rects_.data(), n) != 0)
        return err(std::string("surface presenter: ") + SDL_GetError());
    return {};
}

// Succeeds only if the caller can treat the surface as one packed array of words: no locking, no
// row padding, exact size. The surface is noted as shown at once, so it is reported fresh a single
// time and the caller must fill all of it in that frame. On null, neither the record nor the flag
// is touched.
std::uint32_t* SurfacePresenter::pixels_in_place(int width, int height, bool& fresh) {
    SDL_Surface* s = SDL_GetWindowSurface(win_);
    if (!s || s->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(s) || s->w != width ||
        s->h != height || s->pitch != width * 4)
        return nullptr;
    fresh = s != shown_ || s->w != shown_w_ || s->h != shown_h_;
    shown_ = s;
    shown_w_ = s->w;
    shown_h_ = s->h;
    return static_cast<std::uint32_t*>(s->pixels);
}

// Unlike present(), this does not clip: the rectangles must already lie inside the window. Empty
// ones are dropped, and with none left SDL is not called.
Status SurfacePresenter::present_in_place(std::span<const TextureRect> rects) {
    rects_.clear();
    for (const TextureRect& r : rects)
        if (r.w > 0 && r.h > 0) rects_.push_back({r.x, r.y, r.w, r.h});
    if (rects_.empty()) return {};
    if (SDL_UpdateWindowSurfaceRects(win_, rects_.data(), static_cast<int>(rects_.size())) != 0)
        return err(std::string("surface presenter: ") + SDL_GetError());
    return {};
}

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x00336699 becomes the bytes
// 51, 102, 153, 255. The rows must be packed.
RgbaImage words_to_rgba(const std::uint32_t* buf, int width, int height) {
    RgbaImage img(width, height);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        const std::uint32_t p = buf[i];
        img.pixels[i * 4 + 0] = (p >> 16) & 255;
        img.pixels[i * 4 + 1] = (p >> 8) & 255;
        img.pixels[i * 4 + 2] = p & 255;
        img.pixels[i * 4 + 3] = 255;
    }
    return img;
}

namespace {

class SoftRenderer final : public Renderer {
  public:
    explicit SoftRenderer(SDL_Window* w)
        : win_(w), presenter_(w), threads_(SoftRaster::default_threads()) {}
    const char* name() const override { return "soft"; }
    const char* backend() const override { return "Software"; }

    using Renderer::create_texture;
    Result<TextureId> create_texture(int w, int h, const std::uint8_t* rgba,
                                     TextureFilter filter) override {
        TextureId id = raster_.create_texture(w, h, rgba, filter == TextureFilter::Nearest);
        if (!id) return err("soft: bad texture size");
        return id;
    }
    Status update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* rgba,
                          int stride) override {
        if (!raster_.update_texture(id, x, y, w, h, rgba, stride))
            return err("soft: bad texture update");
        return {};
    }
    // The textures are the rasteriser's own memory: each part is copied straight in.
    Status update_texture_parts(TextureId id, std::span<const TexturePart> parts) override {
        if (!raster_.update_parts(id, parts)) return err("soft: bad texture update");
        return {};
    }
    void destroy_texture(TextureId id) override { raster_.destroy_texture(id); }
    double last_raster_ms() const override { return raster_ms_; }

    Status render(const ImDrawData& dd, std::uint32_t clear_rgb, const Damage& damage,
                  RgbaImage* capture) override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(win_, &w, &h);
        if (w < 0 || h < 0) return err("surface presenter: negative buffer size");
        // Frames that return before drawing report zero milliseconds, not the time of an earlier
        // frame.
        raster_ms_ = 0;
        if (w == 0 || h == 0) return {};
        const TextureRect whole{0, 0, w, h};
        // Drawn straight into the X server's shared image where its layout is ours: no
        // second copy of the window is kept, and none is copied over each frame.
        bool fresh = false;
        // Swapping with an empty vector really frees the kept buffer, which clear() would not. The
        // zeroed size makes a later frame that cannot draw in place count as resized, so it starts
        // from a full redraw.
        if (std::uint32_t* px = presenter_.pixels_in_place(w, h, fresh)) {
            std::vector<std::uint32_t>().swap(buf_);
            bw_ = bh_ = 0;
            if (damage.empty() && !fresh) {
                if (capture)
                    *capture = readback_forced_to_fail() ? RgbaImage{} : words_to_rgba(px, w, h);
                return {};
            }
            const auto t0 = std::chrono::steady_clock::now();
            std::span<const TextureRect> rects = damage.rects;
            // A fresh surface has no earlier picture for partial damage to build on.
            if (damage.full || fresh) rects = {&whole, 1};
            raster_.render_rects(dd, px, w, h, rects, clear_rgb, threads_);
            raster_ms_ =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            if (capture)
                *capture = readback_forced_to_fail() ? RgbaImage{} : words_to_rgba(px, w, h);
            return presenter_.present_in_place(rects);
        }
        const bool resized = w != bw_ || h != bh_;
        if (damage.empty() && !resized) {
            // The window image already is this frame.
            if (capture)
                *capture =
                    readback_forced_to_fail() ? RgbaImage{} : words_to_rgba(buf_.data(), w, h);
            return {};
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (resized) {
            // The new size invalidates the old rows, so the buffer starts from zeros and the whole
            // window is drawn below.
            buf_.assign(static_cast<std::size_t>(w) * h, 0);
            bw_ = w;
            bh_ = h;
        }
        // The window image is kept between frames: only the damaged pixels are drawn anew
        // and handed to the X server.
        std::span<const TextureRect> rects = damage.rects;
        if (damage.full || resized) rects = {&whole, 1};
        raster_.render_rects(dd, buf_.data(), w, h, rects, clear_rgb, threads_);
        raster_ms_ =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        if (capture)
            *capture = readback_forced_to_fail() ? RgbaImage{} : words_to_rgba(buf_.data(), w, h);
        return presenter_.present(buf_.data(), w, h, rects);
    }

  private:
    SDL_Window* win_;
    SurfacePresenter presenter_;
    SoftRaster raster_;
    std::vector<std::uint32_t> buf_;
    int bw_ = 0, bh_ = 0;
    int threads_ = 1;
    double raster_ms_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> make_soft_renderer(SDL_Window* w) {
    return std::make_unique<SoftRenderer>(w);
}

}  // namespace tavro
