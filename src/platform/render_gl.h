#pragma once
// The "opgl" renderer: OpenGL 3.3 core through SDL2, drawing the toolkit's triangles with
// draw code of its own. On a software driver (llvmpipe, softpipe) the software rasteriser
// draws the frames, and OpenGL shows them.
#include <SDL2/SDL.h>

#include <memory>

#include "platform/renderer.h"

namespace tavro {

// Needs a current toolkit context; the window must have SDL_WINDOW_OPENGL.
Result<std::unique_ptr<Renderer>> make_gl_renderer(SDL_Window* w);

}  // namespace tavro
