#include "platform/renderer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/render_gl.h"
#include "platform/render_soft.h"
#include "platform/render_vk.h"

namespace tavro {

Status Renderer::update_texture_rects(TextureId id, std::span<const TextureRect> rects,
                                      const std::uint8_t* image, int stride) {
    for (const TextureRect& r : rects)
        if (auto st =
                update_texture(id, r.x, r.y, r.w, r.h,
                               image + static_cast<std::size_t>(r.y) * stride + r.x * 4ull, stride);
            !st)
            return st;
    return {};
}

Status Renderer::update_texture_parts(TextureId id, std::span<const TexturePart> parts) {
    // One image reaching the parts' far corner, each part in its place; no texture is wider
    // or taller than 16384, so a part beyond that is refused before anything is made.
    int w = 0, h = 0;
    for (const TexturePart& p : parts) {
        const TextureRect& r = p.rect;
        if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x > 16384 - r.w || r.y > 16384 - r.h ||
            !p.rgba || p.stride < r.w * 4)
            return err("bad texture update");
        w = std::max(w, r.x + r.w);
        h = std::max(h, r.y + r.h);
    }
    if (parts.empty()) return {};
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    if (gathered_.size() < stride * h) gathered_.resize(stride * h);
    std::vector<TextureRect> rects;
    rects.reserve(parts.size());
    for (const TexturePart& p : parts) {
        const TextureRect& r = p.rect;
        const std::size_t line = static_cast<std::size_t>(r.w) * 4;
        for (int row = 0; row < r.h; ++row)
            std::memcpy(
                gathered_.data() + (static_cast<std::size_t>(r.y) + row) * stride + r.x * 4ull,
                p.rgba + static_cast<std::size_t>(row) * p.stride, line);
        rects.push_back(r);
    }
    return update_texture_rects(id, rects, gathered_.data(), static_cast<int>(stride));
}

bool readback_forced_to_fail() {
    const char* v = std::getenv("TAVRO_FAIL_READBACK");
    return v && *v && std::string_view(v) != "0";
}

std::uint32_t window_flags_for(RendererKind kind) {
    switch (kind) {
        case RendererKind::Vulkan:
            return SDL_WINDOW_VULKAN;
        case RendererKind::OpenGL:
            return SDL_WINDOW_OPENGL;
        case RendererKind::Software:
            break;
    }
    return 0;
}

void prepare_driver(RendererKind kind) {
    // llvmpipe wakes a thread per core for every flush and has them all meet when it is
    // done; for the few pixels of a partial frame that costs more than the pixels (a third
    // of an idle OpenGL window's CPU). It reads this when the window's GL display opens;
    // hardware drivers ignore it, and a value the user set stays.
    if (kind == RendererKind::OpenGL) setenv("LP_NUM_THREADS", "0", 0);
}

Result<std::unique_ptr<Renderer>> make_renderer(RendererKind kind, bool force_soft,
                                                SDL_Window* window) {
    switch (kind) {
        case RendererKind::Vulkan:
            return make_vk_renderer(window, force_soft);
        case RendererKind::OpenGL:
            return make_gl_renderer(window);
        case RendererKind::Software:
            break;
    }
    return make_soft_renderer(window);
}

}  // namespace tavro
