// The notification card's paint (done again on every hover change of its "×") at the
// usual scales, and the synthesis of the three built-in tones (done once per process).
#include <benchmark/benchmark.h>

#include "app/notify_sound.h"
#include "platform/popup_paint.h"
#include "ui/toolkit/fonts.h"

using namespace tavro;

namespace {

void BM_PopupPaint(benchmark::State& state) {
    platform::PopupPainter painter({ui::font_file(ui::FontFamily::Proportional),
                                    ui::font_file(ui::FontFamily::Bold),
                                    ui::font_file(ui::FontFamily::Monospace)});
    const auto g = platform::popup_geometry(static_cast<double>(state.range(0)) / 100.0);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(g.mascot_size) * g.mascot_size, 200);
    platform::PopupContentPaint c;
    c.title = "Muhasebe Departmanı Toplantı Odası";
    c.detail = "123 456 789";
    c.message = "Toplantı linkini attım, bakar mısın? Yarın sabah dokuzda başlıyoruz.";
    c.hint = "Click to open the chat · 14:05";
    c.mask = mask;
    for (auto _ : state) {
        c.close_hovered = !c.close_hovered;
        benchmark::DoNotOptimize(painter.paint(g, c));
    }
}
BENCHMARK(BM_PopupPaint)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_SynthTones(benchmark::State& state) {
    const Tone double_tone[] = {{660, 660, 0, 170, 60}, {880, 880, 160, 230, 70}};
    for (auto _ : state) benchmark::DoNotOptimize(synth_tone_wav(double_tone));
}
BENCHMARK(BM_SynthTones)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
