// The Chat page's frame with a long history: 10,000 lines in the shown conversation, the
// list scrolled to its end. A frame lays out only the rows in view; the sizes of the lines
// are measured once, so the first frame (everything measured) is timed apart from the
// frames after it, and a frame with one new line measures only that line.
#include <benchmark/benchmark.h>

#include "tests/session_pages/scenes.h"
#include "ui/pages/chat_messages.h"

using namespace tavro;

namespace {

constexpr int kLines = 10000;

struct ChatBench {
    ManualClock clock;
    test::SceneApp s;
    test::FakeGui gui;
    ui::OffscreenUi o{1280, 800};
    ui::Theme th = ui::make_theme(true, false, nullptr, nullptr);
    ui::StyleBook book;

    ChatBench() : s(test::make_scene_app(test::scene_named("chat-live"), clock, Lang::En, true)) {
        book.apply(o.tk, th);
        auto& lines = s.app->net->view_slot->lines;
        lines.clear();
        for (int i = 0; i < kLines; ++i)
            lines.push_back(
                app::ChatLine{"Line " + std::to_string(i) +
                                  (i % 7 == 0 ? " with a longer text that wraps onto a "
                                                "second row of the bubble when it is long"
                                              : ""),
                              i % 2 ? "12:00" : "12:01", 1766653200 + i, i % 3 == 0,
                              static_cast<std::uint8_t>(i < kLines / 2)});
        for (int i = 0; i < 10; ++i) frame();  // fonts baked, list at its end
    }
    void frame() { test::draw_page(o, *s.app, gui, th); }
};

void BM_ChatHistoryFrame(benchmark::State& state) {
    ChatBench b;
    const std::uint64_t measured = ui::chat_list_cache().measured();
    for (auto _ : state) b.frame();
    state.counters["lines_measured"] =
        static_cast<double>(ui::chat_list_cache().measured() - measured);
}
BENCHMARK(BM_ChatHistoryFrame)->Unit(benchmark::kMicrosecond);

void BM_ChatHistoryNewLine(benchmark::State& state) {
    ChatBench b;
    auto& lines = b.s.app->net->view_slot->lines;
    int n = 0;
    for (auto _ : state) {
        lines.push_back(app::ChatLine{"new " + std::to_string(n++), "12:02", 1766653200, false, 0});
        b.frame();
    }
}
BENCHMARK(BM_ChatHistoryNewLine)->Unit(benchmark::kMicrosecond);

void BM_ChatHistoryFirstFrame(benchmark::State& state) {
    ChatBench b;
    for (auto _ : state) {
        ui::chat_list_cache().invalidate();
        b.frame();
    }
}
BENCHMARK(BM_ChatHistoryFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
