#include "ui/host/host.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/gui_port.h"
#include "core/wake.h"
#include "platform/image.h"
#include "tests/ui/golden.h"
#include "tests/ui/process_dir.h"
#include "tests/ui/xvfb.h"
#include "ui/art/iconart.h"
#include "ui/host/test_scene.h"

using namespace tavro;
using namespace std::chrono_literals;

namespace {

ui::HostOptions small_window(RendererKind kind, bool force_soft = false) {
    ui::HostOptions o;
    o.kind = kind;
    o.force_soft = force_soft;
    o.inner_size = std::make_pair(256.0f, 192.0f);
    o.min_size = {64, 64};
    return o;
}

// Runs the test scene and returns its third frame as read back by the renderer.
RgbaImage shoot(RendererKind kind, bool force_soft, const std::string& path) {
    auto st = ui::run_gui(small_window(kind, force_soft),
                          [&](ui::Frame& f) { return ui::make_test_scene_app(f, path); });
    EXPECT_TRUE(st) << st.error();
    auto img = read_png(path);
    EXPECT_TRUE(img) << path;
    return img ? *img : RgbaImage{};
}

std::string private_dir() {
    return test::process_dir("tavro_host_").string();
}

struct Diff {
    double mean = 1e9;
    double far = 1;  // share of pixels with a channel off by more than 64
};

Diff compare(const RgbaImage& a, const RgbaImage& b) {
    Diff d;
    if (a.width != b.width || a.height != b.height || !a.valid()) return d;
    double sum = 0;
    std::size_t far = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int e = std::abs(a.pixels[i + c] - b.pixels[i + c]);
            sum += e;
            worst = std::max(worst, e);
        }
        far += worst > 64;
    }
    d.mean = sum / (a.pixels.size() / 4 * 3);
    d.far = static_cast<double>(far) / (a.pixels.size() / 4);
    return d;
}

}  // namespace

TEST(GuiHost, RenderersAgreeAndReadBack) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    const std::string dir = private_dir();
    const RgbaImage soft = shoot(RendererKind::Software, false, dir + "/shot_soft.png");
    // The soft window shows exactly what the rasteriser's golden holds.
    auto golden = read_png(std::string(TAVRO_TEST_SOURCE_DIR) + "/golden/scene_1x.png");
    ASSERT_TRUE(golden);
    ASSERT_EQ(soft.pixels.size(), golden->pixels.size());
    EXPECT_EQ(test::golden_diff(soft, *golden), 0u);
    struct Case {
        RendererKind kind;
        bool force_soft;
        const char* name;
    };
    for (const Case c :
         {Case{RendererKind::OpenGL, false, "opgl"}, Case{RendererKind::Vulkan, false, "vulk"},
          Case{RendererKind::Vulkan, true, "warp"}}) {
        const RgbaImage img = shoot(c.kind, c.force_soft, dir + "/shot_" + c.name + ".png");
        const Diff d = compare(soft, img);
        EXPECT_LT(d.mean, 2.0) << c.name;
        EXPECT_LT(d.far, 0.01) << c.name;
    }
    // BMP read-back: 32-bit top-down rows, B G R A.
    ASSERT_TRUE(write_bmp(dir + "/shot_soft.bmp", soft));
    std::ifstream in(dir + "/shot_soft.bmp", std::ios::binary);
    std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bmp.size(), 122u + soft.pixels.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[28], 32);  // bits per pixel
    const std::size_t px = 122 + (10 * 256 + 20) * 4, src = (10 * 256 + 20) * 4;
    EXPECT_EQ(bmp[px], soft.pixels[src + 2]);
    EXPECT_EQ(bmp[px + 2], soft.pixels[src]);
}

namespace {

struct Probe {
    int logic_runs = 0, frames = 0, saves = 0, exits = 0, closes_seen = 0;
    float width_at_1 = 0, width_at_2 = 0, ppp_at_2 = 0;
    double delay_seen = 0, wake_seen = 0;   // seconds from request to the frame
    int delay_frames = 0, wake_frames = 0;  // frames while waiting (settling input)
    std::string memory;
    bool texture_ok = false;
    std::string pasted;
};

// An app that walks through the host's services, one stage after another. Frames
// may also come from window events, so stages move on by time, not by frame count.
class ProbeApp final : public ui::GuiApp {
  public:
    explicit ProbeApp(Probe& p) : p_(p) {}
    void logic(ui::Frame&) override { ++p_.logic_runs; }
    void ui(ui::Frame& f) override {
        ++p_.frames;
        const double now = f.time();
        const auto& vp = f.viewport();
        ImGui::Begin("probe");
        ImGui::TextUnformatted("Merhaba %s");
        ImGui::End();
        switch (stage_) {
            case 0:
                p_.width_at_1 = vp.inner_width;
                f.set_zoom(2.0f);
                stage_ = 1;
                break;
            case 1: {
                p_.width_at_2 = vp.inner_width;
                p_.ppp_at_2 = f.pixels_per_point();
                auto t = f.load_texture("t", RgbaImage(8, 8));
                p_.texture_ok = t && f.update_texture("t", 4, 4, RgbaImage(4, 4)) &&
                                !f.update_texture("t", 5, 5, RgbaImage(4, 4)) &&
                                !f.update_texture("none", 0, 0, RgbaImage(1, 1));
                f.free_texture("t");
                p_.texture_ok = p_.texture_ok && !f.texture("t");
                // Copy and paste go through the system clipboard; pasting gives LF
                // line ends.
                ImGui::SetClipboardText("a\r\nb\rc");
                p_.pasted = ImGui::GetClipboardText();
                // Window commands run after the pass, whatever the driver supports.
                f.set_icon(render_app_icon(32, 0.0f));
                f.request_attention();
                f.focus();
                f.set_maximized(true);
                f.set_maximized(false);
                f.set_fullscreen(false);
                f.set_outer_position(10, 10);
                f.set_inner_size(128, 96);  // at zoom 2: the same window
                f.request_repaint_after(150ms);
                since_ = now;
                stage_ = 2;
                break;
            }
            case 2:
                ++p_.delay_frames;
                if (now - since_ < 0.149) break;
                p_.delay_seen = now - since_;
                // Wake from another thread through the GUI waker.
                set_repaint_callback(slot_, [r = f.repainter()] { r.now(); });
                waker_ = std::thread([s = slot_] {
                    std::this_thread::sleep_for(100ms);
                    wake_ui(s);
                });
                since_ = now;
                stage_ = 3;
                break;
            case 3:
                ++p_.wake_frames;
                if (now - since_ < 0.099) break;
                p_.wake_seen = now - since_;
                f.close();
                stage_ = 4;
                break;
        }
        if (vp.close_requests > 0) {
            ++p_.closes_seen;
            if (p_.closes_seen == 1) {
                f.cancel_close();
                f.close();
            }
        }
    }
    void save(ui::Frame& f) override {
        ++p_.saves;
        p_.memory = f.gui_memory();
    }
    void on_exit(ui::Frame&) override {
        ++p_.exits;
        if (waker_.joinable()) waker_.join();
        slot_.clear();
    }

  private:
    Probe& p_;
    int stage_ = 0;
    double since_ = 0;
    WakeSlot slot_;
    std::thread waker_;
};

}  // namespace

TEST(GuiHost, RepaintsZoomCloseAndHooksOffscreen) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Probe p;
    auto st = ui::run_gui(small_window(RendererKind::Software), [&](ui::Frame& f) {
        EXPECT_STREQ(f.renderer_name(), "soft");
        return std::make_unique<ProbeApp>(p);
    });
    ::unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(st) << st.error();
    EXPECT_FLOAT_EQ(p.width_at_1, 256.0f);
    EXPECT_FLOAT_EQ(p.width_at_2, 128.0f);  // zoom 2: half as many points
    EXPECT_FLOAT_EQ(p.ppp_at_2, 2.0f);
    EXPECT_TRUE(p.texture_ok);
    EXPECT_EQ(p.pasted, "a\nb\rc");
    // Each wait ended by its own wake-up, without a busy loop (the frame counts); the upper
    // bounds only catch a wake-up that never came, with room for a loaded machine.
    EXPECT_GE(p.delay_seen, 0.149);
    EXPECT_LT(p.delay_seen, 2.0);
    EXPECT_LE(p.delay_frames, 4);
    EXPECT_GE(p.wake_seen, 0.099);
    EXPECT_LT(p.wake_seen, 2.0);
    EXPECT_LE(p.wake_frames, 4);
    EXPECT_EQ(p.closes_seen, 2);  // the first close was cancelled
    EXPECT_EQ(p.exits, 1);
    EXPECT_EQ(p.saves, 1);
    // Every drawn frame ran the logic first; a frame that could not be drawn within its
    // deadline (a loaded machine) is replaced by a logic-only pass, so there may be more.
    EXPECT_GE(p.logic_runs, p.frames);
    EXPECT_NE(p.memory.find("[Window][probe]"), std::string::npos);
}

TEST(GuiHost, WarpTakesTheCpuDeviceAndWritesBmp) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    // Lavapipe is a CPU device: "warp" accepts it.
    auto st = ui::run_gui(small_window(RendererKind::Vulkan, true), [&](ui::Frame& f) {
        return ui::make_test_scene_app(f, private_dir() + "/warp.bmp");
    });
    EXPECT_TRUE(st) << st.error();
    std::ifstream in(private_dir() + "/warp.bmp", std::ios::binary);
    EXPECT_TRUE(in.good());
}

namespace {

// A texture written in overlapping parts, each from a buffer of its own whose rows are
// wider than the part, then shown texel for pixel at (8, 8).
constexpr int kPartsW = 16, kPartsH = 8;

struct Part {
    int x, y, w, h, stride_px;
    std::uint8_t r, g;
};
// Then three side by side on the same rows, as a frame's tiles come, and one more over
// them.
constexpr Part kParts[] = {{0, 0, 10, 6, 12, 40, 100}, {6, 2, 10, 6, 11, 200, 30},
                           {0, 6, 5, 2, 6, 90, 10},    {5, 6, 5, 2, 5, 120, 60},
                           {10, 6, 6, 2, 7, 160, 90},  {3, 7, 4, 1, 4, 250, 250}};

std::array<std::uint8_t, 4> part_texel(const Part& p, int x, int y) {
    return {static_cast<std::uint8_t>(p.r + x * 5), p.g, static_cast<std::uint8_t>(20 + y * 20),
            255};
}

// What the texture holds: black, then each part over what came before.
std::array<std::uint8_t, 4> parts_expected(int x, int y) {
    std::array<std::uint8_t, 4> px{0, 0, 0, 255};
    for (const Part& p : kParts)
        if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h)
            px = part_texel(p, x - p.x, y - p.y);
    return px;
}

class PartsApp final : public ui::GuiApp {
  public:
    explicit PartsApp(ui::Frame& f) {
        std::vector<std::uint8_t> black(std::size_t(kPartsW) * kPartsH * 4, 0);
        for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
        tex_ = app::load_texture(f.texture_store(), "parts", kPartsW, kPartsH, black.data(),
                                 app::TextureFilter::Nearest);
        std::vector<app::TexturePart> parts;
        for (const Part& p : kParts) {
            // Padding past each row's part, which must not reach the texture.
            std::vector<std::uint8_t>& b =
                buffers_.emplace_back(std::size_t(p.stride_px) * p.h * 4, 7);
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    const auto t = part_texel(p, x, y);
                    std::copy(t.begin(), t.end(), &b[(std::size_t(y) * p.stride_px + x) * 4]);
                }
            parts.push_back({{p.x, p.y, p.w, p.h}, b.data(), p.stride_px * 4});
        }
        updated = tex_.update_parts(parts);
    }
    void ui(ui::Frame& f) override {
        ImGui::GetBackgroundDrawList()->AddImage(tex_.toolkit_id(), ImVec2(8, 8),
                                                 ImVec2(8 + kPartsW, 8 + kPartsH));
        if (++frames_ == 3) f.close();
        f.request_repaint();
    }
    bool updated = false;

  private:
    app::Texture tex_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    int frames_ = 0;
};

}  // namespace

TEST(GuiHost, TexturePartsReachTheTextureOnEveryRenderer) {
    test::Xvfb x;
    ASSERT_TRUE(x.ok());
    for (RendererKind kind : {RendererKind::Software, RendererKind::OpenGL, RendererKind::Vulkan}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ui::HostOptions o = small_window(kind);
        int checked = 0, worst = 0;
        o.damage_check = [&](const RgbaImage& shown, const RgbaImage&, const Damage&) {
            ASSERT_GE(shown.width, 8 + kPartsW);
            ASSERT_GE(shown.height, 8 + kPartsH);
            ++checked;
            for (int y = 0; y < kPartsH; ++y)
                for (int x = 0; x < kPartsW; ++x) {
                    const auto want = parts_expected(x, y);
                    const std::uint8_t* got =
                        &shown.pixels[(std::size_t(8 + y) * shown.width + 8 + x) * 4];
                    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
                }
        };
        bool updated = false;
        auto st = ui::run_gui(o, [&](ui::Frame& f) {
            auto app = std::make_unique<PartsApp>(f);
            updated = app->updated;
            return app;
        });
        ASSERT_TRUE(st) << st.error();
        EXPECT_TRUE(updated);
        EXPECT_GE(checked, 1);
        EXPECT_EQ(worst, 0);
    }
}
