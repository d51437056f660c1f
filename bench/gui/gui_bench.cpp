// Frame time of a busy 1280x800 interface: the software rasteriser (raster only, and
// with presentation on an X window) next to the OpenGL renderer on llvmpipe.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "bench/gui/x_window.h"
#include "platform/raster_soft.h"
#include "platform/render_gl.h"
#include "platform/render_soft.h"
#include "platform/window_sdl.h"
#include "ui/host/test_scene.h"
#include "ui/toolkit/fonts.h"

using namespace tavro;

namespace {

// Builds one ImGui frame and then renders that same draw data over and over, so the timings hold
// rendering and no layout. Scene owns the ImGui context and fonts; its prepare uploads the
// textures through a callback, which lets each benchmark plug in its own rasteriser or renderer,
// and then builds the frame. No new frame may be started during a loop, because that would
// invalidate the draw data being drawn.
constexpr int kW = 1280, kH = 800;

// Builds one busy frame into the current context: the test scene behind four windows
// full of text, buttons, sliders and a plot.
void build_frame(ui::Fonts& fonts, TextureId tex) {
    ImGuiIO& io = ImGui::GetIO();
    // No platform backend feeds ImGui here, so size and time step have to be set by hand before
    // NewFrame.
    io.DisplaySize = ImVec2(kW, kH);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ui::draw_test_scene(ImGui::GetBackgroundDrawList(), fonts, kW, kH, tex);
    for (int w = 0; w < 4; ++w) {
        // Windows start at x = 20, 335, 650 and 965. Being 300 wide they leave gaps of 15, and the
        // last ends at 1265, inside the 1280 frame.
        ImGui::SetNextWindowPos(ImVec2(20.0f + w * 315.0f, 180.0f));
        ImGui::SetNextWindowSize(ImVec2(300, 600));
        // ImGui tells windows apart by title, so the number keeps the four from merging into one.
        char title[32];
        std::snprintf(title, sizeof title, "Pencere %d", w);
        ImGui::Begin(title);
        for (int i = 0; i < 28; ++i) {
            ImGui::Text("Oturum %d: bağlantı şifreli, 123 456 %03d", i, i * 7);
            if (i % 6 == 0) ImGui::Button("Uzan");
        }
        static float v = 0.4f;
        ImGui::SliderFloat("Ölçek", &v, 0.0f, 1.0f);
        float pts[64];
        // Values run 0, 3, 6, 9, 12, 15, 1 and so on, staying within 0 to 16 and so inside the
        // plot's scale of 0 to 17.
        for (int i = 0; i < 64; ++i) pts[i] = static_cast<float>((i * 37) % 17);
        ImGui::PlotLines("##p", pts, 64, 0, nullptr, 0, 17, ImVec2(280, 60));
        ImGui::End();
    }
    ImGui::Render();
}

// CreateContext makes the new context current only if there is none, so one Scene must be gone
// before the next is made.
struct Scene {
    ImGuiContext* ctx = ImGui::CreateContext();
    ui::Fonts fonts;
    Scene() {
        // Without an ini file, saved window positions cannot change the scene between runs.
        ImGui::GetIO().IniFilename = nullptr;
        fonts.build(*ImGui::GetIO().Fonts, 1.0f);
    }
    ~Scene() { ImGui::DestroyContext(ctx); }
    // Uploads the atlas and the user texture through `create`, then builds the frame.
    template <class Create>
    void prepare(Create create) {
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        // Set before the frame is built, since the draw commands record the font texture's id.
        ImGui::GetIO().Fonts->SetTexID(create(w, h, px));
        const RgbaImage t = ui::test_scene_texture();
        build_frame(fonts, create(t.width, t.height, t.pixels.data()));
    }
};

void count(benchmark::State& state) {
    const ImDrawData* dd = ImGui::GetDrawData();
    state.counters["vertices"] = dd ? dd->TotalVtxCount : 0;
    // A rate: 200 iterations in 2 seconds show as 100.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SoftRaster(benchmark::State& state) {
    Scene s;
    SoftRaster r;
    s.prepare([&](int w, int h, const unsigned char* p) { return r.create_texture(w, h, p); });
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(kW) * kH);
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Clearing the buffer belongs to the cost of a frame, so it is timed too.
        std::fill(buf.begin(), buf.end(), 0x080808u);
        r.render(*ImGui::GetDrawData(), buf.data(), kW, kH, threads);
        benchmark::DoNotOptimize(buf.data());
    }
    count(state);
}
BENCHMARK(BM_SoftRaster)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_renderer(benchmark::State& state, XWindow& xw, Renderer& r, Scene& s) {
    s.prepare([&](int w, int h, const unsigned char* p) { return *r.create_texture(w, h, p); });
    for (auto _ : state) {
        // Declares the whole frame damaged, so each iteration asks for a full redraw although the
        // content never changes.
        if (auto st = r.render(*ImGui::GetDrawData(), 0x080808, Damage::whole(), nullptr); !st) {
            state.SkipWithError(st.error().c_str());
            // A range-based benchmark loop has to be left by hand after SkipWithError.
            break;
        }
        // Keeps the window's event queue from filling up during a long run.
        SDL_PumpEvents();
    }
    (void)xw;
    count(state);
}

void BM_SoftPresented(benchmark::State& state) {
    XWindow xw(0, kW, kH);
    if (!xw.win) return state.SkipWithError(xw.error.c_str());
    Scene s;
    auto r = make_soft_renderer(xw.win.get());
    run_renderer(state, xw, *r, s);
}
BENCHMARK(BM_SoftPresented)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenGlLlvmpipe(benchmark::State& state) {
    XWindow xw(SDL_WINDOW_OPENGL, kW, kH);
    if (!xw.win) return state.SkipWithError(xw.error.c_str());
    Scene s;
    auto r = make_gl_renderer(xw.win.get());
    if (!r) return state.SkipWithError(r.error().c_str());
    // Turns off waiting for the display, which would cap the frame rate. It acts on the current GL
    // context, so it comes after the renderer is made.
    SDL_GL_SetSwapInterval(0);
    run_renderer(state, xw, **r, s);
    // Destroys the renderer while its window still exists.
    r->reset();
}
BENCHMARK(BM_OpenGlLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
