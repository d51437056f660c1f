/*
 * Draws one fixed picture that mixes a gradient, text, lines, curves, translucent shapes, a
 * clipped disc and a textured quad, and wraps it in a small app. The app uploads a checkerboard
 * when it is built, overwrites its middle in the second frame and asks for a capture in the third.
 * The capture's receiver writes the image and closes the window.
 */
#include "ui/host/test_scene.h"

#include <imgui.h>

#include <cstdio>

namespace tavro::ui {

RgbaImage test_scene_texture() {
    RgbaImage img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Squares of 8 texels: (8, 0) gives 1 + 0, odd and dark, while (8, 8) gives 2 and is
            // light.
            const bool dark = ((x / 8) + (y / 8)) % 2;
            std::uint8_t* p = &img.pixels[(y * 64 + x) * 4];
            p[0] = dark ? 30 : 240;
            p[1] = dark ? 60 : 220;
            p[2] = dark ? 120 : 90;
            p[3] = 255;
        }
    return img;
}

RgbaImage test_scene_patch() {
    RgbaImage img(16, 16);
    for (int i = 0; i < 16 * 16; ++i) {
        img.pixels[i * 4 + 0] = 57;
        img.pixels[i * 4 + 1] = 211;
        img.pixels[i * 4 + 2] = 83;
        img.pixels[i * 4 + 3] = 255;
    }
    return img;
}

void draw_test_scene(ImDrawList* dl, Fonts& fonts, float w, float h, TextureId user_tex) {
    const ImU32 accent = IM_COL32(0xFF, 0x7A, 0x59, 255);
    // Both left corners share one colour, so the left edge is even while the right edge grows
    // lighter downwards.
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(w, h), IM_COL32(11, 22, 32, 255),
                                IM_COL32(18, 34, 47, 255), IM_COL32(26, 48, 64, 255),
                                IM_COL32(11, 22, 32, 255));
    ImFont* body = fonts.get(proportional(13.5f));
    ImFont* head = fonts.get(bold(20.0f));
    ImFont* mono = fonts.get(monospace(12.5f));
    // A font that comes back null only leaves its text out; the rest of the scene is still drawn.
    if (head) dl->AddText(head, 20.0f, ImVec2(10, 8), IM_COL32(234, 242, 244, 255), "Tavro — Uzan");
    if (body) {
        // Letters such as ğ, ş and İ lie outside Latin-1, and the next text adds an arrow and an
        // ellipsis, so glyphs missing from the atlas show up here.
        dl->AddText(body, 13.5f, ImVec2(10, 36), IM_COL32(234, 242, 244, 255),
                    "Bağlantı şifresi: ğüşıöç İĞÜŞÖÇ");
        dl->AddText(body, 13.5f, ImVec2(10, 54), IM_COL32(143, 166, 178, 255),
                    "Reach out → Ink: end-to-end encrypted…");
    }
    if (mono) dl->AddText(mono, 12.5f, ImVec2(10, 72), accent, "123 456 789  000-000");

    dl->AddLine(ImVec2(10, 96), ImVec2(w - 10, 104), IM_COL32(57, 211, 83, 255), 1.0f);
    dl->AddLine(ImVec2(10, 110), ImVec2(w * 0.5f, 130), IM_COL32(242, 180, 65, 255), 3.0f);
    dl->AddBezierCubic(ImVec2(10, 150), ImVec2(60, 100), ImVec2(110, 200), ImVec2(160, 140), accent,
                       2.0f);
    // A segment count of 0 lets ImGui choose one from the radius.
    dl->AddCircle(ImVec2(w - 40, 140), 22, IM_COL32(124, 107, 196, 255), 0, 1.5f);
    dl->AddCircleFilled(ImVec2(w - 40, 140), 12, IM_COL32(240, 80, 110, 200));
    dl->AddRectFilled(ImVec2(170, 110), ImVec2(230, 150), IM_COL32(26, 48, 64, 255), 8.0f);
    dl->AddRect(ImVec2(170, 110), ImVec2(230, 150), IM_COL32(36, 64, 79, 255), 8.0f, 0, 1.0f);
    dl->AddTriangleFilled(ImVec2(20, h - 10), ImVec2(60, h - 50), ImVec2(100, h - 10),
                          IM_COL32(255, 148, 119, 160));
    // Clipped: only the left half of the disc shows.
    dl->PushClipRect(ImVec2(110, h - 60), ImVec2(150, h - 5), true);
    dl->AddCircleFilled(ImVec2(150, h - 32), 24, IM_COL32(30, 158, 70, 255));
    dl->PopClipRect();
    // The quad is 64 points wide for 64 texels, and its tint's alpha of 230 lets a little of the
    // background through.
    if (user_tex)
        dl->AddImage(user_tex, ImVec2(170, h - 70), ImVec2(234, h - 6), ImVec2(0, 0), ImVec2(1, 1),
                     IM_COL32(255, 255, 255, 230));
}

namespace {

class TestSceneApp final : public GuiApp {
  public:
    TestSceneApp(Frame& f, std::string shot) : shot_(std::move(shot)) {
        f.load_texture("scene", test_scene_texture());
    }

    void ui(Frame& f) override {
        ++frames_;
        // By now the texture has been drawn once, so this changes one already in use. The 16-texel
        // patch at 24 covers 24 to 39, the exact middle of 64.
        if (frames_ == 2) f.update_texture("scene", 24, 24, test_scene_patch());
        const auto& vp = f.viewport();
        auto tex = f.texture("scene");
        draw_test_scene(ImGui::GetBackgroundDrawList(), f.toolkit().fonts, vp.inner_width,
                        vp.inner_height, tex ? tex->id : nullptr);
        // Equality rather than "at least", so later frames do not request a second capture.
        if (!shot_.empty() && frames_ == 3) {
            // The receiver holds `this` and the frame by reference, so both must outlive the
            // capture.
            f.screenshot([this, &f](RgbaImage img) {
                if (auto st = write_image(shot_, img); !st)
                    std::fprintf(stderr, "Tavro: %s\n", st.error().c_str());
                f.close();
            });
        }
        // Keeps frames coming until the third; after that the scene is redrawn only when something
        // else asks.
        if (frames_ < 3) f.request_repaint();
    }

  private:
    std::string shot_;
    int frames_ = 0;
};

}  // namespace

std::unique_ptr<GuiApp> make_test_scene_app(Frame& f, std::string shot_path) {
    return std::make_unique<TestSceneApp>(f, std::move(shot_path));
}

}  // namespace tavro::ui
