#pragma once
// The "vulk" and "warp" renderers: our own Vulkan renderer of the toolkit's meshes.
#include <SDL2/SDL.h>

#include <memory>

#include "platform/renderer.h"

namespace tavro {

// `force_soft` ("warp") accepts only CPU devices. The window needs SDL_WINDOW_VULKAN.
Result<std::unique_ptr<Renderer>> make_vk_renderer(SDL_Window* w, bool force_soft);

}  // namespace tavro
