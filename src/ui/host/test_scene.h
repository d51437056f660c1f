#pragma once
// A fixed scene that exercises every path of a renderer: text in Turkish and English,
// lines, curves, filled shapes, gradients, clipping and a user texture updated in part.
// Shown by the executable until the application core exists, and used by the tests.
#include <memory>

#include "platform/image.h"
#include "platform/renderer.h"
#include "ui/host/host.h"
#include "ui/toolkit/fonts.h"

struct ImDrawList;

namespace tavro::ui {

// The 64 x 64 user texture: a checker board.
RgbaImage test_scene_texture();
// The 16 x 16 patch written over the texture at (24, 24).
RgbaImage test_scene_patch();

// Draws the scene into `dl` over the rectangle (0, 0) - (w, h) points.
void draw_test_scene(ImDrawList* dl, Fonts& fonts, float w, float h, TextureId user_tex);

// The scene as an application: loads the texture, patches it on the second frame,
// and, with `shot_path`, writes the third frame there (PNG or BMP) and closes.
std::unique_ptr<GuiApp> make_test_scene_app(Frame& f, std::string shot_path);

}  // namespace tavro::ui
