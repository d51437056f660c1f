// A busy interface frame on the toolkit: the navigation rail with its animated mascot,
// a page header and a page of cards (switches, buttons, chips, fields, a list), built
// and tessellated every frame, and rasterised on the software renderer; what finding its
// damage against the frame before costs; next to the test scene's frame for comparison.
// A frame in which nothing moves must ask for no repaint: the benchmark fails when it does.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include "app/texts.h"
#include "ui/art/mascot.h"
#include "ui/art/theme.h"
#include "ui/host/damage.h"
#include "ui/host/offscreen.h"
#include "ui/host/test_scene.h"
#include "ui/toolkit/area.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

// Builds a settings-like page through the toolkit without a window and times three stages of it:
// building, building plus rasterising, and finding the damage. busy_frame lays out one frame from
// a Page, which holds the widget values between frames, and Busy bundles the offscreen interface,
// theme and page and warms them up before a timed loop starts. The stages pass data through
// ImGui's current draw data, which each new frame replaces, so it has to be read before the next
// one is built. The test scene goes through the same offscreen path as a yardstick.
constexpr float kW = 1280, kH = 800;

// Widget state that must outlive a frame, since the widgets are handed references to it. Card c
// uses toggles 2c and 2c + 1, seg[c] and fields[c], so four cards use up the arrays exactly; a
// fifth would read past them.
struct Page {
    bool toggles[8] = {true, false, true, false, true, true, false, false};
    // The chosen segment of each card, from 0 to 2 because the control has three labels.
    std::size_t seg[4] = {0, 1, 2, 0};
    std::string fields[4] = {"123 456 789", "", "wss://relay.example.net/ws", ""};
};

// Lays out one complete frame: the rail first, then the page. The same Page should be passed every
// time, so that the widgets see unchanged values and only the time-driven drawings differ.
void busy_frame(OffscreenUi& o, const Theme& th, const Texts& tx, Page& pg, bool animate) {
    // With animate off the wordmark and the mascot are drawn at time 0 each time, so repeated
    // frames give them the same pose even though the interface's own clock may go on.
    const double t = animate ? o.time : 0.0;
    o.frame_raw([&] {
        FrameStyle rail;
        rail.fill = th.surface;
        rail.stroke = {1, th.border};
        rail.inner = Margin::same(12);
        left_panel(o.tk, "tavro_rail", 208, rail, [&](Ui& ui) {
            const Rect w = ui.allocate({130, 30});
            draw_wordmark(ui.painter(), o.tk.fonts, th, w.min.x, w.center().y, 22, t);
            // Text and icon are paired by position, and the loop below relies on both arrays
            // having five entries.
            const std::size_t names[] = {122, 123, 125, 121, 124};
            const Icon icons[] = {Icon::House, Icon::Monitor, Icon::Folder, Icon::ChatBubble,
                                  Icon::Sliders};
            for (int i = 0; i < 5; ++i)
                app_button(ui, th, tx[names[i]], icons[i],
                           i == 0 ? ButtonKind::Secondary : ButtonKind::Ghost, true, 184, 36);
            ui.add_space(40);
            const Rect m = ui.allocate({180, 150});
            draw_mascot(ui.painter(), m, MascotMood::Idle, th.bg, th.text_muted, t);
            icon_button(ui, th, Icon::AngleLeft, tx[117]);
        });
        FrameStyle page;
        page.fill = th.bg;
        page.inner = {24, 24, 14, 10};
        central_panel(o.tk, "tavro_page", page, [&](Ui& ui) {
            ui.horizontal_centered([&](Ui& row) {
                row.vertical([&](Ui& col) {
                    col.label(tx[124], bold(22), th.text);
                    col.label(tx[79], proportional(13.5f), th.text_muted);
                });
                row.right_to_left([&](Ui& r) { icon_button(r, th, Icon::Sun, tx[80]); });
            });
            ui.add_space(10);
            FrameStyle card;
            card.fill = th.surface;
            card.stroke = {1, th.border};
            card.rounding = Rounding::same(14);
            card.inner = Margin::same(18);
            // Cards are 500 wide with gaps of 14: two need 1014, while three would need 1528, more
            // than the whole 1280 frame. So at most two share a row and the four cards wrap.
            ui.horizontal_wrapped([&](Ui& grid) {
                grid.set_spacing({14, 14});
                for (int c = 0; c < 4; ++c) {
                    // The height is far beyond the page, so the slot limits only the width and the
                    // card grows as tall as its content.
                    grid.child_sized({500, 1e6f}, Layout::top_down(), [&](Ui& slot) {
                        frame(slot, card, [&](Ui& in) {
                            // Stretches the card to the full width of its slot; otherwise its
                            // frame could shrink to the widest row.
                            in.set_min_size({in.available_width(), 0});
                            in.set_spacing({8, 14});
                            in.horizontal_centered([&](Ui& h) {
                                section_icon(h, static_cast<std::uint8_t>(Icon::Gear), th, tx[153]);
                            });
                            bool changed = false;
                            toggle_row(in, th, tx[131], tx[130], pg.toggles[c * 2], changed);
                            toggle_row(in, th, tx[179], tx[180], pg.toggles[c * 2 + 1], changed);
                            const std::string_view labels[] = {tx[298], tx[299], tx[300]};
                            segmented_control(in, th, labels, pg.seg[c]);
                            text_field(in, th, pg.fields[c], tx[90],
                                       static_cast<std::uint8_t>(Icon::Link), true, std::nullopt,
                                       true);
                            in.horizontal_centered([&](Ui& h) {
                                app_button(h, th, tx[12], Icon::Send, ButtonKind::Primary, true, 0,
                                           34);
                                app_button(h, th, tx[14], Icon::Refresh, ButtonKind::Secondary,
                                           true, 0, 34);
                                // The chip gets true on cards 0 and 2 and false on 1 and 3, so
                                // both of its looks are drawn.
                                option_chip(h, th, tx[172], static_cast<std::uint8_t>(Icon::Drop),
                                            c % 2 == 0, std::nullopt);
                            });
                            for (int r = 0; r < 3; ++r)
                                in.horizontal_centered([&](Ui& h) {
                                    // Three rows per card with the numbers 123456000, 123456007
                                    // and 123456014. The name has letters outside ASCII, so the
                                    // text path handles those too.
                                    h.label(peer_label("Masaüstü", 123456000u + r * 7),
                                            semibold(14), th.text, false);
                                    const Rect chip = h.allocate({90, 20});
                                    draw_status_chip(h.painter(), o.tk.fonts, chip.min.x,
                                                     chip.center().y, tx[275], th.ok, true, 90);
                                });
                        });
                    });
                }
            });
        });
    });
}

// A ready interface for one benchmark. The style is applied before the first frame, and the four
// warm-up frames run in the constructor, outside the timed loop.
struct Busy {
    OffscreenUi o{kW, kH};
    StyleBook styles;
    Theme th = make_theme(true, false, nullptr, nullptr);
    Page page;
    Busy() {
        styles.apply(o.tk, th);
        for (int i = 0; i < 4; ++i) busy_frame(o, th, texts_en(), page, true);  // fonts settle
    }
};

// Times layout and tessellation only; no pixels are drawn inside the loop.
void BM_BusyFrameBuilt(benchmark::State& state) {
    Busy b;
    for (auto _ : state) busy_frame(b.o, b.th, texts_en(), b.page, true);
    // Read after the loop, so it describes the last frame built.
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    // When the variable is set, the last frame is written to that path as a PNG, to check by eye
    // what was measured. Rendering and writing come after the timed loop, and a failed write is
    // ignored.
    if (const char* out = std::getenv("TAVRO_BUSY_FRAME_PNG")) (void)write_png(out, b.o.render(4));
}
BENCHMARK(BM_BusyFrameBuilt)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times building and rasterising together, with the benchmark argument as the thread count.
// Subtracting the time of BM_BusyFrameBuilt leaves roughly the raster share.
void BM_BusyFrameRasterised(benchmark::State& state) {
    Busy b;
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        busy_frame(b.o, b.th, texts_en(), b.page, true);
        benchmark::DoNotOptimize(b.o.render(threads).pixels.data());
    }
    // Still: once the hover and slide animations have ended, nothing asks for frames.
    for (int i = 0; i < 40; ++i) busy_frame(b.o, b.th, texts_en(), b.page, false);
    // Asked only after forty frames with the time-driven drawings held still, so a request here
    // comes from something that never settles. Reporting it after the loop still marks the whole
    // run as failed.
    if (b.o.tk.repaint_wanted()) state.SkipWithError("a still frame asked for a repaint");
}
BENCHMARK(BM_BusyFrameRasterised)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The damage of each frame (the mascot moves) against the one before it.
void BM_BusyFrameDamage(benchmark::State& state) {
    // Page building is kept off the clock; the timed part is the comparison plus the presented
    // call. The tracker lives across iterations because it needs the earlier frame to compare
    // with.
    Busy b;
    DamageTracker damage;
    // Handed over as constructed every time, so the damage found comes from the draw data rather
    // than from texture updates.
    TextureChanges textures;
    std::size_t rects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        busy_frame(b.o, b.th, texts_en(), b.page, true);
        state.ResumeTiming();
        const Damage d = damage.compute(*ImGui::GetDrawData(), static_cast<int>(kW),
                                        static_cast<int>(kH), 0x101010, textures);
        damage.presented();
        // Overwritten each time: the counter shows the last frame's rectangles, not an average,
        // and the first comparison, which has no earlier frame, does not distort it.
        rects = d.rects.size();
    }
    // ImGui draws triangle lists, three indices each: 3000 indices are 1000 triangles.
    state.counters["triangles"] = ImGui::GetDrawData()->TotalIdxCount / 3;
    state.counters["rects"] = static_cast<double>(rects);
}
BENCHMARK(BM_BusyFrameDamage)->Unit(benchmark::kMicrosecond);

// The test scene's frame, built and rasterised the same way, for comparison.
void BM_TestSceneFrame(benchmark::State& state) {
    OffscreenUi o(kW, kH);
    const RgbaImage tex = test_scene_texture();
    // Made once, before any frame, so texture creation is not timed.
    TextureRef t = o.texture(tex);
    const int threads = static_cast<int>(state.range(0));
    auto frame = [&] {
        o.frame_raw(
            [&] { draw_test_scene(ImGui::GetBackgroundDrawList(), o.tk.fonts, kW, kH, t); });
    };
    // One untimed frame first, so that first-use work does not land in the measurement.
    frame();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(o.render(threads).pixels.data());
    }
}
// Same thread counts and unit as BM_BusyFrameRasterised, so the rows can be read side by side.
BENCHMARK(BM_TestSceneFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
