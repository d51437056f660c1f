// What the mascots of an idle Home page cost a frame on the software rasteriser: the
// figures move every frame, so their tiles are drawn again each time. Three figures as the
// page shows them (the big reaching one over a card edge, the rail's and the tips strip's),
// drawn into their damaged squares only, at a new time each frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <vector>

#include "platform/raster_soft.h"
#include "ui/art/mascot.h"
#include "ui/toolkit/fonts.h"
#include "ui/toolkit/painter.h"

using namespace tavro;

namespace {

constexpr int kW = 1280, kH = 800;

struct Scene {
    ImGuiContext* ctx = ImGui::CreateContext();
    ui::Fonts fonts;
    SoftRaster raster;
    Scene() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        fonts.build(*io.Fonts, 1.0f);
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.Fonts->SetTexID(raster.create_texture(w, h, px));
        io.DisplaySize = ImVec2(kW, kH);
        io.DeltaTime = 1.0f / 60;
    }
    ~Scene() { ImGui::DestroyContext(ctx); }

    void build(double t) {
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        const ui::Painter p(dl);
        const ui::Rgba bg = ui::rgb(0x0E1A24), muted = ui::rgb(0x8CA0B0);
        p.rect_fill({{0, 0}, {68, kH}}, ui::Rounding::same(0), ui::rgb(0x142430));
        p.rect({{92, 70}, {595, 465}}, ui::Rounding::same(12), ui::rgb(0x142430),
               {1.0f, ui::rgb(0x24384A)});
        p.rect({{745, 70}, {1248, 465}}, ui::Rounding::same(12), ui::rgb(0x142430),
               {1.0f, ui::rgb(0x24384A)});
        ui::draw_mascot(p, {{608, 136}, {732, 260}}, ui::MascotMood::Reaching, bg, muted, t);
        ui::draw_mascot(p, ui::Rect::from_center_size({34, 650}, {56, 56}), ui::MascotMood::Idle,
                        bg, muted, t);
        ui::draw_mascot(p, ui::Rect::from_center_size({126, 772}, {46, 46}), ui::MascotMood::Idle,
                        bg, muted, t);
        ImGui::Render();
    }
};

// The squares the damage of such a frame covers, in whole 32-pixel tiles.
const std::vector<TextureRect> kDamage = {
    {576, 128, 224, 160}, {0, 608, 64, 96}, {96, 736, 64, 64}};

void BM_MascotFrameBuild(benchmark::State& state) {
    Scene s;
    double t = 1.0;
    for (auto _ : state) s.build(t += 0.06);
    state.counters["triangles"] = ImGui::GetDrawData()->TotalIdxCount / 3;
}
BENCHMARK(BM_MascotFrameBuild)->Unit(benchmark::kMicrosecond);

void BM_MascotFrameRaster(benchmark::State& state) {
    Scene s;
    std::vector<std::uint32_t> buf(static_cast<std::size_t>(kW) * kH);
    double t = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        s.build(t += 0.06);
        state.ResumeTiming();
        s.raster.render_rects(*ImGui::GetDrawData(), buf.data(), kW, kH, kDamage, 0x0E1A24, 1);
        benchmark::DoNotOptimize(buf.data());
    }
}
BENCHMARK(BM_MascotFrameRaster)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
