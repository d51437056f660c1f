// Headless frames: the same input path and toolkit as the window, a fixed-step clock,
// the software rasteriser.
#include "ui/host/offscreen.h"

#include <imgui.h>

#include "platform/render_soft.h"

namespace tavro::ui {

// A scale of zero or less becomes 1. The new context is made current and the previous one
// remembered, so the destructor can hand it back.
OffscreenUi::OffscreenUi(float width, float height, float pixels_per_point)
    : w_(width), h_(height), ppp_(pixels_per_point > 0 ? pixels_per_point : 1.0f) {
    prev_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file name ImGui loads and saves no window settings, so no run depends on an
    // earlier one.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = false;  // a still caret: pictures do not depend on time
    setup_imgui_io(io);
    input.set_window_focused(true);
    input.push(WindowFocusEvent{true});
}

// Restores the context that was current at construction. That one must still exist, so nested
// instances have to go in reverse order of construction.
OffscreenUi::~OffscreenUi() {
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(prev_ == ctx_ ? nullptr : prev_);
}

void OffscreenUi::move_to(Vec2 p) {
    input.push(PointerMoved{p});
}
void OffscreenUi::press(Vec2 p, PointerButton b) {
    input.push(PointerButtonEvent{p, b, true, {}});
}
void OffscreenUi::release(Vec2 p, PointerButton b) {
    input.push(PointerButtonEvent{p, b, false, {}});
}
void OffscreenUi::key(Key k, bool pressed, Modifiers mods) {
    input.push(KeyEvent{k, k, pressed, false, mods});
}
void OffscreenUi::tap_key(Key k, Modifiers mods) {
    key(k, true, mods);
    key(k, false, mods);
}
void OffscreenUi::type(const std::string& text) {
    input.push(TextEvent{text});
}

// Bakes the atlas on the first frame and again whenever a font is missing at this scale. The old
// texture is replaced before NewFrame, so the coming frame draws with the new handle only.
void OffscreenUi::ensure_fonts() {
    if (font_tex_ && !tk.fonts.needs_build(ppp_)) return;
    ImGuiIO& io = ImGui::GetIO();
    const AtlasPixels px = bake_fonts(tk.fonts, io, ppp_);
    if (font_tex_) raster_.destroy_texture(font_tex_);
    font_tex_ = raster_.create_texture(px.width, px.height, px.rgba);
    set_font_texture(io, font_tex_);
}

// The order matters: fonts are ready before NewFrame, and both `fn` and the toolkit's end_frame
// run between NewFrame and Render, the span in which ImGui accepts drawing.
void OffscreenUi::frame_raw(const std::function<void()>& fn) {
    ImGui::SetCurrentContext(ctx_);
    ensure_fonts();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w_, h_);
    io.DisplayFramebufferScale = ImVec2(ppp_, ppp_);
    // ImGui insists on a positive delta, so a step of 0 still gives it 1/60 s while the toolkit's
    // `time` stands still.
    io.DeltaTime = static_cast<float>(step > 0 ? step : 1.0 / 60);
    FrameInput in = input.feed(io, input.take_frame(), !tk.focus.locked());
    tk.begin_frame(time, std::move(in), ppp_, Rect{{0, 0}, {w_, h_}});
    ImGui::NewFrame();
    if (fn) fn();
    tk.end_frame();
    ImGui::Render();
    rendered_ = true;
    time += step;
}

void OffscreenUi::frame(const std::function<void(Ui&)>& fn) {
    frame_raw([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(w_, h_));
        // Begin reads both style values, so they are popped right after it and windows opened
        // inside `fn` keep the normal style.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("tavro_offscreen", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
        ImGui::PopStyleVar(2);
        {
            // The inner block ends the root Ui's life while its window is still the current one.
            Ui ui = Ui::root(tk, Layout::top_down(), Rect{{0, 0}, {w_, h_}});
            if (fn) fn(ui);
        }
        ImGui::End();
    });
}

// The check follows the frame because a frame may itself ask for a font that only the next one can
// bake. A limit of zero draws nothing and returns 0; a result equal to the limit does not tell
// whether things settled.
int OffscreenUi::settle(const std::function<void(Ui&)>& fn, int max_frames) {
    int n = 0;
    while (n < max_frames) {
        frame(fn);
        ++n;
        if (!tk.repaint_wanted() && !tk.fonts.needs_build(ppp_) && !input.pending()) break;
    }
    return n;
}

RgbaImage OffscreenUi::render(int threads) {
    // Points become whole pixels by rounding: 333 points at 1.5 give 499.5, hence 500.
    const int pw = static_cast<int>(std::lround(w_ * ppp_));
    const int ph = static_cast<int>(std::lround(h_ * ppp_));
    // Before the first frame there is no draw data, so the caller gets an image of the right size
    // with nothing drawn into it.
    if (!rendered_) return RgbaImage(pw, ph);
    ImGui::SetCurrentContext(ctx_);
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(pw) * ph, clear_rgb);
    raster_.render(*ImGui::GetDrawData(), buf.data(), pw, ph, threads);
    return words_to_rgba(buf.data(), pw, ph);
}

TextureRef OffscreenUi::texture(const RgbaImage& img, bool nearest) {
    if (!img.valid()) return nullptr;
    return raster_.create_texture(img.width, img.height, img.pixels.data(), nearest);
}

bool OffscreenUi::update_texture(TextureRef tex, int x, int y, int w, int h,
                                 const std::uint8_t* rgba, int stride) {
    return raster_.update_texture(tex, x, y, w, h, rgba, stride);
}

void OffscreenUi::free_texture(TextureRef tex) {
    if (tex) raster_.destroy_texture(tex);
}

}  // namespace tavro::ui
