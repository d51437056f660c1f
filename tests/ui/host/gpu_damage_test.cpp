// The GPU renderers draw and present only what a frame changes: every picture the window
// shows (read from the X server) and every read-back must equal, within one step per
// channel, a full redraw of the same frame on the same renderer. The frames change in
// part (a shape moving, a text fading, a toast, tiles of a streamed texture), not at all,
// and whole (a resize, a new background), long enough for every swap image to be reused.
#include <gtest/gtest.h>
#include <imgui.h>
// After gtest: Xlib's macros (None, Status) would break its names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/renderer.h"
#include "tests/ui/xvfb.h"
#include "ui/host/damage.h"

using namespace tavro;

namespace {

constexpr int kFrames = 16;
constexpr int kResizeAt = 11;  // the window grows
constexpr int kThemeAt = 13;   // the background changes
constexpr int kRemoteW = 256, kRemoteH = 128;

// The streamed texture's pixel at (x, y) after `version` rounds of updates.
std::uint32_t remote_texel(int x, int y, int version) {
    const auto r = static_cast<std::uint32_t>((x * 3 + version * 50) & 255);
    const auto g = static_cast<std::uint32_t>((y * 5 + version * 30) & 255);
    const auto b = static_cast<std::uint32_t>(((x ^ y) + version * 70) & 255);
    return r | g << 8 | b << 16 | 0xff000000u;
}

// Tiles of the streamed texture that frame k writes.
std::vector<TextureRect> remote_updates(int k) {
    switch (k) {
        case 7:
            return {{0, 0, 64, 64}, {128, 64, 64, 64}};
        case 8:
            return {{192, 0, 64, 64}};
        case 15:
            return {{64, 64, 64, 64}, {0, 64, 64, 64}};
        default:
            return {};
    }
}

std::uint32_t clear_of(int k) {
    return k >= kThemeAt ? 0xe8e4dc : 0x14161c;
}

// Frame k of the scene.
void build_frame(int k, TextureId remote) {
    const auto mascot_x = [&] {
        int x = 40;
        for (int i = 1; i <= k; ++i)
            if (i == 1 || i == 2 || i == 4 || i == 8 || i == 12 || i == 15) x += 7;
        return static_cast<float>(x);
    }();
    const float tip = k < 3 ? 1.0f : k < 4 ? 0.8f : k < 15 ? 0.6f : 0.3f;
    const bool day = k >= kThemeAt;
    ImGui::NewFrame();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled({10, 10}, {300, 60},
                      day ? IM_COL32(250, 250, 245, 255) : IM_COL32(40, 44, 56, 255), 8.0f);
    bg->AddText(
        {20, 20},
        IM_COL32(day ? 20 : 230, day ? 20 : 230, day ? 20 : 230, static_cast<int>(255 * tip)),
        "Ink: end-to-end encrypted");
    bg->AddCircleFilled({mascot_x, 100}, 18, IM_COL32(200, 90, 160, 255), 32);
    bg->AddCircle({mascot_x + 5, 96}, 4, IM_COL32(255, 255, 255, 230), 12, 1.5f);
    bg->AddImage(remote, {20, 130}, {20 + kRemoteW * 1.1f, 130 + kRemoteH * 0.8f});
    if (k >= 5 && k < 15) {
        bg->AddRectFilled({180, 80}, {310, 120}, IM_COL32(60, 160, 90, 235), 6.0f);
        bg->AddText({190, 92}, IM_COL32(255, 255, 255, 255), "Reached out");
    }
    ImGui::SetNextWindowPos({150, 150});
    ImGui::SetNextWindowSize({140, 70});
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(k >= 9 ? "Merhaba, Tulpo" : "Merhaba");
    ImGui::End();
    ImGui::Render();
}

// The window's picture as the X server holds it.
class XWindowReader {
  public:
    explicit XWindowReader(SDL_Window* w) : dpy_(XOpenDisplay(nullptr)) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
            win_ = info.info.x11.window;
    }
    ~XWindowReader() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ && win_; }
    RgbaImage read(int w, int h) {
        XSync(dpy_, False);
        XImage* im = XGetImage(dpy_, win_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                               AllPlanes, ZPixmap);
        RgbaImage out;
        if (!im) return out;
        out = RgbaImage(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(im, x, y);
                std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
                o[0] = static_cast<std::uint8_t>(p >> 16);
                o[1] = static_cast<std::uint8_t>(p >> 8);
                o[2] = static_cast<std::uint8_t>(p);
                o[3] = 255;
            }
        XDestroyImage(im);
        return out;
    }

  private:
    Display* dpy_;
    Window win_ = 0;
};

// The largest difference of one channel between two pictures; 256 when their sizes differ.
int worst_step(const RgbaImage& a, const RgbaImage& b) {
    if (!a.valid() || a.width != b.width || a.height != b.height) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(a.pixels[i + c] - b.pixels[i + c]));
    return worst;
}

struct Run {
    std::vector<RgbaImage> pictures;  // full redraw: the read-back of every frame
    int partial_frames = 0, empty_frames = 0;
};

// Draws the scene's frames on one renderer. Without `ref`, every frame is drawn whole and
// read back; with it, each frame is drawn with the damage the GUI host would give, and
// every presented picture (and the read-back, on the frames that ask for one) is checked
// against `ref`.
Run run(RendererKind kind, const char* name, const Run* ref) {
    Run out;
    SDL_Window* win =
        SDL_CreateWindow("damage", 0, 0, 320, 240, window_flags_for(kind) | SDL_WINDOW_SHOWN);
    EXPECT_TRUE(win) << SDL_GetError();
    if (!win) return out;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    {
        auto made = make_renderer(kind, false, win);
        EXPECT_TRUE(made) << (made ? "" : made.error());
        if (!made) {
            ImGui::DestroyContext();
            SDL_DestroyWindow(win);
            return out;
        }
        Renderer& r = **made;
        ui::TextureChanges changes;
        ui::DamageTracker tracker;
        unsigned char* font = nullptr;
        int fw = 0, fh = 0;
        io.Fonts->GetTexDataAsRGBA32(&font, &fw, &fh);
        auto font_id = r.create_texture(fw, fh, font);
        EXPECT_TRUE(font_id);
        io.Fonts->SetTexID(*font_id);
        changes.created(*font_id, fw, fh);
        std::vector<std::uint32_t> remote(kRemoteW * kRemoteH);
        for (int y = 0; y < kRemoteH; ++y)
            for (int x = 0; x < kRemoteW; ++x) remote[y * kRemoteW + x] = remote_texel(x, y, 0);
        auto remote_id = r.create_texture(kRemoteW, kRemoteH,
                                          reinterpret_cast<const std::uint8_t*>(remote.data()));
        EXPECT_TRUE(remote_id);
        changes.created(*remote_id, kRemoteW, kRemoteH);
        XWindowReader screen(win);
        EXPECT_TRUE(screen.ok());

        for (int k = 0; k < kFrames; ++k) {
            if (k == kResizeAt) {
                SDL_SetWindowSize(win, 360, 260);
                for (int i = 0; i < 100; ++i) {
                    SDL_PumpEvents();
                    int w = 0, h = 0;
                    SDL_GetWindowSize(win, &w, &h);
                    if (w == 360 && h == 260) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                tracker.invalidate();
            }
            SDL_PumpEvents();
            const std::vector<TextureRect> tiles = remote_updates(k);
            for (const TextureRect& t : tiles) {
                for (int y = t.y; y < t.y + t.h; ++y)
                    for (int x = t.x; x < t.x + t.w; ++x)
                        remote[y * kRemoteW + x] = remote_texel(x, y, k);
                changes.updated(*remote_id, t);
            }
            if (!tiles.empty()) {
                EXPECT_TRUE(r.update_texture_rects(
                    *remote_id, tiles, reinterpret_cast<const std::uint8_t*>(remote.data()),
                    kRemoteW * 4));
            }
            int w = 0, h = 0;
            SDL_GetWindowSize(win, &w, &h);
            io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
            io.DisplayFramebufferScale = ImVec2(1, 1);
            io.DeltaTime = 1.0f / 60;
            build_frame(k, *remote_id);
            const ImDrawData& dd = *ImGui::GetDrawData();
            const Damage damage =
                ref ? tracker.compute(dd, w, h, clear_of(k), changes) : Damage::whole();
            out.partial_frames += !damage.full && !damage.empty();
            out.empty_frames += damage.empty();
            // Read-backs of an unchanged and of a partly changed frame.
            const bool shot = !ref || k == 6 || k == 8;
            RgbaImage back;
            auto st = r.render(dd, clear_of(k), damage, shot ? &back : nullptr);
            EXPECT_TRUE(st) << name << " frame " << k << ": " << st.error();
            tracker.presented();
            changes.shown();
            if (!ref) {
                out.pictures.push_back(std::move(back));
                continue;
            }
            const RgbaImage& want = ref->pictures[static_cast<std::size_t>(k)];
            if (shot) {
                EXPECT_LE(worst_step(back, want), 1) << name << " read-back of frame " << k;
            }
            // The X server takes the picture on its own time: look until it matches.
            int step = 256;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while ((step = worst_step(screen.read(w, h), want)) > 1 &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_LE(step, 1) << name << " frame " << k << " on screen";
        }
        for (auto id : {*font_id, *remote_id}) r.destroy_texture(id);
    }
    ImGui::DestroyContext();
    SDL_DestroyWindow(win);
    return out;
}

void check(RendererKind kind, const char* name) {
    const Run full = run(kind, name, nullptr);
    ASSERT_EQ(full.pictures.size(), static_cast<std::size_t>(kFrames));
    for (const RgbaImage& p : full.pictures) ASSERT_TRUE(p.valid()) << name;
    const Run damaged = run(kind, name, &full);
    // The scene did exercise drawing in part and not drawing at all.
    EXPECT_GE(damaged.partial_frames, 9) << name;
    EXPECT_GE(damaged.empty_frames, 1) << name;
}

class GpuDamage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    test::Xvfb x_;
};

}  // namespace

TEST_F(GpuDamage, VulkanShowsWhatAFullRedrawShows) {
    check(RendererKind::Vulkan, "vulk");
}

TEST_F(GpuDamage, OpenGlShowsWhatAFullRedrawShows) {
    check(RendererKind::OpenGL, "opgl");
}

// Through EGL, Mesa's software driver here tells no buffer age: every changed frame is
// drawn whole, and still only when it changed.
TEST_F(GpuDamage, OpenGlOverEglShowsWhatAFullRedrawShows) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    check(RendererKind::OpenGL, "opgl over EGL");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
}

// The GPU renderers draw each frame as the software renderer does, near enough: their
// pictures of the remote screen go through a path of their own on a software driver, and
// one put in the wrong place or upside down would differ over much of the window.
TEST_F(GpuDamage, GpuRenderersDrawWhatTheSoftwareRendererDraws) {
    const auto soft = run(RendererKind::Software, "soft", nullptr);
    ASSERT_EQ(soft.pictures.size(), static_cast<std::size_t>(kFrames));
    for (auto [kind, name] :
         {std::pair{RendererKind::OpenGL, "opgl"}, std::pair{RendererKind::Vulkan, "vulk"}}) {
        const auto gpu = run(kind, name, nullptr);
        ASSERT_EQ(gpu.pictures.size(), soft.pictures.size()) << name;
        for (std::size_t k = 0; k < soft.pictures.size(); ++k) {
            const RgbaImage& a = soft.pictures[k];
            const RgbaImage& b = gpu.pictures[k];
            ASSERT_TRUE(a.width == b.width && a.height == b.height) << name << " frame " << k;
            std::size_t far = 0;
            for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
                int worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(a.pixels[i + c] - b.pixels[i + c]));
                far += worst > 32;
            }
            // Anti-aliased edges differ a little between rasterisers, never a whole area.
            EXPECT_LT(far, a.pixels.size() / 4 / 100) << name << " frame " << k;
        }
    }
}

namespace {

// A white texture (kept as its alpha alone) drawn 16 times its size over black, then
// given colour in one corner: the read-back shows the alpha as grey, then the colour.
void white_texture_takes_colour(RendererKind kind, const char* name) {
    SDL_Window* win =
        SDL_CreateWindow("white", 0, 0, 64, 64, window_flags_for(kind) | SDL_WINDOW_SHOWN);
    ASSERT_TRUE(win) << SDL_GetError();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    {
        auto made = make_renderer(kind, false, win);
        ASSERT_TRUE(made) << made.error();
        Renderer& r = **made;
        unsigned char* font = nullptr;
        int fw = 0, fh = 0;
        io.Fonts->GetTexDataAsRGBA32(&font, &fw, &fh);
        std::vector<std::uint8_t> white(4 * 4 * 4, 255);
        for (int i = 0; i < 16; ++i) white[i * 4 + 3] = static_cast<std::uint8_t>(i * 17);
        auto id = r.create_texture(4, 4, white.data(), TextureFilter::Nearest);
        ASSERT_TRUE(id);
        auto frame = [&] {
            io.DisplaySize = ImVec2(64, 64);
            io.DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            ImGui::GetBackgroundDrawList()->AddImage(*id, {0, 0}, {64, 64});
            ImGui::Render();
            RgbaImage back;
            EXPECT_TRUE(r.render(*ImGui::GetDrawData(), 0x000000, Damage::whole(), &back));
            return back;
        };
        auto at = [](const RgbaImage& img, int x, int y) {
            const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const RgbaImage grey = frame();
        ASSERT_TRUE(grey.valid()) << name;
        for (int i = 0; i < 16; ++i) {
            const auto p = at(grey, (i % 4) * 16 + 8, (i / 4) * 16 + 8);
            for (int c : p) EXPECT_NEAR(c, i * 17, 1) << name << " texel " << i;
        }
        const std::uint8_t red[2 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255,
                                             255, 0, 0, 255, 255, 0, 0, 255};
        ASSERT_TRUE(r.update_texture(*id, 2, 2, 2, 2, red, 8)) << name;
        const RgbaImage coloured = frame();
        ASSERT_TRUE(coloured.valid()) << name;
        EXPECT_EQ(at(coloured, 40, 40), (std::array<int, 3>{255, 0, 0})) << name;
        // The white texels keep their alpha.
        const auto kept = at(coloured, 8 + 16, 8);
        for (int c : kept) EXPECT_NEAR(c, 17, 1) << name;
        r.destroy_texture(*id);
    }
    ImGui::DestroyContext();
    SDL_DestroyWindow(win);
}

}  // namespace

TEST_F(GpuDamage, WhiteTexturesTakeColour) {
    white_texture_takes_colour(RendererKind::Vulkan, "vulk");
    white_texture_takes_colour(RendererKind::OpenGL, "opgl");
}
