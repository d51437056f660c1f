#pragma once
// Toolkit frames without a window: an ImGui context of its own, the toolkit, input
// given as events, a clock that steps by a fixed amount each frame, and the software
// rasteriser, so a frame's picture is exact and the same on every run. Goldens,
// behaviour tests, the benchmark and image snapshots draw through it.
#include <functional>
#include <memory>

#include "platform/image.h"
#include "platform/raster_soft.h"
#include "ui/toolkit/input_feed.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/ui.h"

struct ImGuiContext;

namespace tavro::ui {

class OffscreenUi {
  public:
    // A window of `width` x `height` points at `pixels_per_point`.
    OffscreenUi(float width, float height, float pixels_per_point = 1.0f);
    ~OffscreenUi();
    OffscreenUi(const OffscreenUi&) = delete;
    OffscreenUi& operator=(const OffscreenUi&) = delete;

    Toolkit tk;
    InputQueue input;
    double time = 0;         // GUI time of the next frame
    double step = 1.0 / 60;  // added after every frame
    std::uint32_t clear_rgb = 0x080808;

    // Synthetic input for the coming frames (positions in points).
    void move_to(Vec2 p);
    void press(Vec2 p, PointerButton b = PointerButton::Primary);
    void release(Vec2 p, PointerButton b = PointerButton::Primary);
    void key(Key k, bool pressed, Modifiers mods = {});
    void tap_key(Key k, Modifiers mods = {});  // press and release
    void type(const std::string& text);

    // One frame: `fn` draws into a Ui over the whole window (a bare ImGui window).
    void frame(const std::function<void(Ui&)>& fn);
    // One frame where `fn` opens its own ImGui windows (panels, areas).
    void frame_raw(const std::function<void()>& fn);
    // Frames until no font is missing, no remembered size changed, nothing moves and
    // no input waits (at most `max_frames`); returns the frames drawn.
    int settle(const std::function<void(Ui&)>& fn, int max_frames = 30);
    // The last frame's picture, opaque RGBA, rasterised in `threads` bands (the
    // picture does not depend on it).
    RgbaImage render(int threads = 1);

    // Uploads an RGBA texture (and returns its handle) for image drawing; `nearest`
    // samples it without blending neighbouring texels.
    TextureRef texture(const RgbaImage& img, bool nearest = false);
    // Writes a rectangle of a texture (rows `stride` bytes apart); false when it does not fit.
    bool update_texture(TextureRef tex, int x, int y, int w, int h, const std::uint8_t* rgba,
                        int stride);
    void free_texture(TextureRef tex);

    float width() const { return w_; }
    float height() const { return h_; }
    float pixels_per_point() const { return ppp_; }
    ImGuiContext* context() const { return ctx_; }

  private:
    void ensure_fonts();
    float w_, h_, ppp_;
    ImGuiContext* ctx_ = nullptr;
    ImGuiContext* prev_ = nullptr;
    SoftRaster raster_;
    TextureRef font_tex_ = nullptr;
    bool rendered_ = false;
};

}  // namespace tavro::ui
