// The mascot's easter egg in the core: taps counted in a 2 s window, and on the fifth a
// burst of ink drops seeded from the time (so a burst is reproducible) with its toast.
// The interface moves and draws the burst each frame.
#include <cmath>
#include <numbers>

#include "app/app.h"
#include "app/texts.h"

namespace tavro::app {

InkBurst make_ink_burst(double now) {
    std::uint64_t x =
        (static_cast<std::uint64_t>(static_cast<std::int64_t>(std::trunc(now * 1000.0))) &
         ~std::uint64_t{1}) ^
        0x9E3779B97F4A7C15ull;
    auto draw = [&x]() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<float>(static_cast<double>(x >> 40) / 16777216.0);
    };
    InkBurst b;
    b.particles.reserve(70);
    for (int i = 0; i < 70; ++i) {
        const float a = draw() * 2.0f * std::numbers::pi_v<float>;
        const float v = 120.0f + 640.0f * draw();
        InkParticle p;
        p.x = 40.0f - 12.0f + 24.0f * draw();
        p.y = 700.0f - 12.0f + 24.0f * draw();
        p.radius = 5.0f + 19.0f * draw();
        p.vx = v * std::cos(a);
        p.vy = v * std::sin(a);
        b.particles.push_back(p);
    }
    return b;
}

bool count_mascot_tap(MascotTaps& m, double now) {
    std::erase_if(m.taps, [now](double t) { return now - t >= 2.0; });
    m.taps.push_back(now);
    if (m.taps.size() < 5) return false;
    m.taps.clear();
    m.burst = make_ink_burst(now);
    m.burst_last = now;
    return true;
}

void mascot_tap(App& app, double now) {
    if (count_mascot_tap(app.mascot, now))
        push_toast_text(app.toasts, texts_for(app.lang)[tx::kOutOfInk], ToastKind::Info, now);
}

}  // namespace tavro::app
