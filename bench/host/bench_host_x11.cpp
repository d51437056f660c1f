// One grab of a 2560x1440 screen (scaled to 1920x1080) through XShm next to XGetImage,
// under a private Xvfb. Each iteration first changes one pixel, so XShm has damage to
// wake on, as it would on a live screen. And what one injected mouse move costs the
// network thread, which applies the viewer's input.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#undef Status
#undef None
#undef Bool
#undef CursorShape

#include "net/host/input.h"
#include "platform/grab_x11.h"
#include "tests/host/xvfb.h"

namespace {

using namespace tavro;

Display* g_painter = nullptr;

void touch_screen() {
    static unsigned long n = 0;
    GC gc = DefaultGC(g_painter, DefaultScreen(g_painter));
    XSetForeground(g_painter, gc, ++n & 0xffffff);
    XDrawPoint(g_painter, DefaultRootWindow(g_painter), gc, int(n % 2560), int(n / 2560 % 1440));
    XFlush(g_painter);
}

template <class Make>
void grab_loop(benchmark::State& st, Make make) {
    auto g = make();
    if (!g.ok()) {
        st.SkipWithError(g.error().c_str());
        return;
    }
    platform::CaptureFrame f;
    for (auto _ : st) {
        touch_screen();
        auto r = (*g)->grab_changed(f);
        benchmark::DoNotOptimize(r);
    }
}

void BM_GrabXShm(benchmark::State& st) {
    grab_loop(st, [] { return platform::XShmGrabber::create(); });
}
BENCHMARK(BM_GrabXShm)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GrabXGetImage(benchmark::State& st) {
    grab_loop(st, [] { return platform::XImageGrabber::create(false); });
}
BENCHMARK(BM_GrabXGetImage)->UseRealTime()->Unit(benchmark::kMillisecond);

// The injector as the network thread holds it: each move lands on the primary output.
void BM_InjectMouseMove(benchmark::State& st) {
    auto inj = host::make_input_injector();
    std::uint16_t x = 0;
    for (auto _ : st) {
        x = std::uint16_t(x + 977);
        inj->inject(proto::input::MouseMove{x, std::uint16_t(65535 - x)});
    }
}
BENCHMARK(BM_InjectMouseMove)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    platform::x11_init();
    tavro::test::Xvfb x;
    if (!x.running()) return 1;
    g_painter = XOpenDisplay(nullptr);
    if (!g_painter) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(g_painter);
    return 0;
}
