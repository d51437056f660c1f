// Partial repaint against whole repaint, on each real renderer in a real window (Xvfb):
// a sequence of frames with partial changes (the mascot moving, a tip fading, a toast
// sliding in, a few tiles of the remote screen changing through the viewer's own upload
// path, a window resize, a theme switch, then frames where nothing changes) is drawn by
// the GUI host with each frame's damage, and every picture the window then shows is
// compared with the same frame drawn whole: exactly on the software renderer, within one
// step per channel on OpenGL and Vulkan.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/viewer.h"
#include "net/net_event.h"
#include "tests/ui/xvfb.h"
#include "ui/art/mascot.h"
#include "ui/host/host.h"
#include "ui/remote/remote.h"
#include "ui/shell/toasts.h"
#include "ui/toolkit/painter.h"
#include "ui/toolkit/text_layout.h"

using namespace tavro;

namespace {

constexpr int kResizeAt = 30, kThemeAt = 34, kStillFrom = 38, kLast = 44;
constexpr int kScreenW = 640, kScreenH = 400;  // the remote screen, 64-pixel tiles

// One 64 x 64 tile of the remote screen: a gradient with a grid, shifted by `phase`.
DecodedTile screen_tile(int tx, int ty, int phase) {
    DecodedTile t;
    t.x = static_cast<std::uint32_t>(tx * 64);
    t.y = static_cast<std::uint32_t>(ty * 64);
    t.w = 64;
    t.h = static_cast<std::uint32_t>(std::min(64, kScreenH - ty * 64));
    t.rgba.resize(std::size_t(t.w) * t.h * 4);
    for (std::uint32_t y = 0; y < t.h; ++y)
        for (std::uint32_t x = 0; x < t.w; ++x) {
            std::uint8_t* p = &t.rgba[(std::size_t(y) * t.w + x) * 4];
            const std::uint32_t gx = t.x + x, gy = t.y + y;
            const bool line = (gx + phase * 7) % 50 < 2 || (gy + phase * 3) % 40 < 2;
            p[0] = line ? 250 : static_cast<std::uint8_t>(gx * 255 / kScreenW);
            p[1] = line ? 250 : static_cast<std::uint8_t>(gy * 255 / kScreenH);
            p[2] = static_cast<std::uint8_t>(line ? 40 : 120 + phase * 20);
            p[3] = 255;
        }
    return t;
}

ev::FrameReady screen_frame(std::initializer_list<std::pair<int, int>> tiles, int phase) {
    ev::FrameReady f;
    f.sid = 1;
    f.frame.width = kScreenW;
    f.frame.height = kScreenH;
    for (auto [tx, ty] : tiles) f.frame.tiles.push_back(screen_tile(tx, ty, phase));
    return f;
}

class DamageScene final : public ui::GuiApp {
  public:
    explicit DamageScene(ui::Frame& f)
        : viewer_(app::new_viewer_state(std::chrono::steady_clock::now())) {
        // The first frame of a session: every tile.
        ev::FrameReady first;
        first.sid = 1;
        first.frame.width = kScreenW;
        first.frame.height = kScreenH;
        for (int ty = 0; ty * 64 < kScreenH; ++ty)
            for (int tx = 0; tx * 64 < kScreenW; ++tx)
                first.frame.tiles.push_back(screen_tile(tx, ty, 0));
        apply(f, first);
    }

    int frames = 0;

    void ui(ui::Frame& f) override {
        const int n = frames++;
        if (n >= 16 && n < 24) {
            // A few remote tiles change, one or two a frame.
            auto fr = screen_frame({{n % 10, (n / 2) % 7}, {(n * 3) % 10, 5}}, n);
            apply(f, fr);
        }
        if (n == kResizeAt) f.set_inner_size(520, 350);
        const bool dark = n < kThemeAt;
        const ui::Rgba bg = dark ? ui::rgb(0x10161c) : ui::rgb(0xf3efe6);
        const ui::Rgba fg = dark ? ui::rgb(0xe8e6e0) : ui::rgb(0x1d232a);
        const ui::Rgba muted = dark ? ui::rgb(0x8a949e) : ui::rgb(0x6b7278);
        const double t = std::min(n, kStillFrom) / 60.0;  // still from kStillFrom on

        const auto& vp = f.viewport();
        const ui::Painter p(ImGui::GetBackgroundDrawList(), f.pixels_per_point());
        ui::Fonts& fonts = f.toolkit().fonts;
        p.rect_fill({{0, 0}, {vp.inner_width, vp.inner_height}}, {}, bg);
        p.rect({{12, 12}, {300, 120}}, ui::Rounding::same(12),
               dark ? ui::rgb(0x1a222b) : ui::kWhite, {1, muted});
        p.text({24, 24}, ui::layout_one_line(fonts, "Tavro - Tulpo'dan ipucu", ui::proportional(14),
                                             fg, 260));
        // A tip fading in and out.
        const auto alpha = static_cast<std::uint8_t>(255 * (0.5 + 0.5 * std::cos(t * 6)));
        p.text({24, 52},
               ui::layout_one_line(fonts, "Bir kol uzat: arkadaşının kimliğini yaz",
                                   ui::proportional(13.5f), ui::at_alpha(fg, alpha), 260));
        // The mascot moving.
        ui::draw_mascot(p, {{200, 40}, {290, 118}}, ui::MascotMood::Idle, bg, muted, t);
        // A toast sliding in from frame 10.
        if (n >= 10) {
            const ui::ToastLook look = ui::toast_look(
                app::ToastKind::Success, std::min(n - 10, kStillFrom - 10) / 60.0, false);
            const float x = 320 + look.slide;
            const auto o = static_cast<std::uint8_t>(255 * std::clamp(look.opacity, 0.0f, 1.0f));
            p.rect({{x, 14}, {x + 180, 58}}, ui::Rounding::same(10),
                   ui::at_alpha(dark ? ui::rgb(0x24303a) : ui::kWhite, o),
                   {1, ui::at_alpha(muted, o)});
            p.text({x + 12, 28}, ui::layout_one_line(fonts, "Bağlandı", ui::proportional(13),
                                                     ui::at_alpha(fg, o), 150));
        }
        // The remote screen, scaled to fit its box as the remote view fits it.
        if (viewer_.texture && *viewer_.texture) {
            const ui::Rect frame =
                ui::fit_frame({{12, 132}, {vp.inner_width - 12, vp.inner_height - 12}},
                              viewer_.width, viewer_.height);
            p.image(viewer_.texture->toolkit_id(), frame);
        }
        if (n == kLast) f.close();
        f.request_repaint();
    }

  private:
    void apply(ui::Frame& f, ev::FrameReady& fr) {
        app::apply_frame(viewer_, fr, f.texture_store(), 0, std::chrono::steady_clock::now(),
                         [](std::string) {});
    }
    app::ViewerState viewer_;
};

struct Checks {
    int frames = 0, partial = 0, empty = 0;
    int worst = 0;  // largest difference of a channel
    int worst_frame = -1;
};

Checks run_scene(RendererKind kind) {
    Checks c;
    ui::HostOptions o;
    o.kind = kind;
    o.inner_size = std::make_pair(480.0f, 340.0f);
    o.min_size = {64, 64};
    o.fixed_step = 1.0 / 60;
    DamageScene* scene = nullptr;
    o.damage_check = [&](const RgbaImage& shown, const RgbaImage& whole, const Damage& d) {
        ++c.frames;
        if (d.empty())
            ++c.empty;
        else
            ++c.partial;
        EXPECT_TRUE(shown.valid() && whole.valid());
        if (shown.width != whole.width || shown.height != whole.height) {
            ADD_FAILURE() << "sizes differ";
            return;
        }
        int worst = 0;
        for (std::size_t i = 0; i < shown.pixels.size(); ++i)
            worst = std::max(worst, std::abs(shown.pixels[i] - whole.pixels[i]));
        if (worst > c.worst) {
            c.worst = worst;
            c.worst_frame = scene ? scene->frames - 1 : -1;
        }
    };
    auto st = ui::run_gui(o, [&](ui::Frame& f) {
        auto s = std::make_unique<DamageScene>(f);
        scene = s.get();
        return s;
    });
    EXPECT_TRUE(st) << st.error();
    return c;
}

TEST(Damage, PartialFramesShowWhatWholeFramesDraw) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    struct Case {
        RendererKind kind;
        int tolerance;
    };
    for (const Case& k : {Case{RendererKind::Software, 0}, Case{RendererKind::OpenGL, 1},
                          Case{RendererKind::Vulkan, 1}}) {
        SCOPED_TRACE(static_cast<int>(k.kind));
        const Checks c = run_scene(k.kind);
        EXPECT_LE(c.worst, k.tolerance) << "frame " << c.worst_frame;
        // Most frames change a part of the window only; the still frames change nothing.
        EXPECT_GE(c.partial, 20);
        EXPECT_GE(c.empty, kLast - kStillFrom - 1);
    }
}

}  // namespace
