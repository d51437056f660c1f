#include "platform/renderer.h"

#include <SDL2/SDL.h>

#include <cstdlib>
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
