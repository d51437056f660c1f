#include "platform/render_vk.h"

namespace tavro {

Result<std::unique_ptr<Renderer>> make_vk_renderer(SDL_Window*, bool) {
    return err("vulkan: not built yet");
}

}  // namespace tavro
