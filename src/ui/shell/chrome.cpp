// Zoom, caption cache and the icon spin.
#include "ui/shell/chrome.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/icon_log.h"
#include "ui/art/iconart.h"

namespace tavro::ui {

namespace {

// Runs small per-frame steps that compare the wanted state with what was last applied and return
// early when nothing changed. What was applied is kept in App, the rendered icon frames in the
// caller's SpinCache, and the last logged spin state in one atomic for the whole process. The spin
// keeps itself going by asking for another repaint after each step.
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr std::size_t kSpinFrames = 32;

// Starting at -1 makes the first tick log its state, whichever it is.
std::atomic<int> g_last_spin{-1};  // -1 unknown, 0 false, 1 true

std::string hex(std::uintptr_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(v));
    return buf;
}

void ensure_taskbar_icon_cache(SpinCache& cache) {
    // Marked as built before rendering, so failed frames are not rendered again on each step.
    if (cache.built) return;
    cache.built = true;
    cache.frames.reserve(kSpinFrames);
    std::size_t ok = 0;
    for (std::size_t i = 0; i < kSpinFrames; ++i) {
        RgbaImage img = render_app_icon(32, kTwoPi * static_cast<float>(i) / kSpinFrames);
        ok += img.valid();
        // A failed image is stored as well, because a frame's index stands for its angle: frame 8
        // of 32 is a quarter turn.
        cache.frames.push_back(std::move(img));
    }
    taskbar_icon_log("ensure_taskbar_icon_cache: built " + std::to_string(ok) + " ok, " +
                     std::to_string(kSpinFrames - ok) + " failed (of " +
                     std::to_string(kSpinFrames) + ")");
}

}  // namespace

void reset_spin_log_state_for_tests() {
    g_last_spin = -1;
}

void apply_zoom(app::App& app, ShellPort& port) {
    if (app.applied_zoom && std::fabs(app.scale - *app.applied_zoom) <= FLT_EPSILON) return;
    // If the toolkit already has this zoom it is not set again, but the value is still recorded
    // below.
    if (port.zoom() != app.scale) port.set_zoom(app.scale);
    app.applied_zoom = app.scale;
}

void ensure_caption_colors(app::App& app, const Theme& theme) {
    if (app.hwnd == 0) return;
    // Blue goes in the high byte and red in the low one: r 0x10, g 0x20, b 0x30 give 0x302010.
    const std::uint32_t color = (static_cast<std::uint32_t>(theme.bg.b) << 16) |
                                (static_cast<std::uint32_t>(theme.bg.g) << 8) | theme.bg.r;
    if (app.hwnd == app.caption_window && color == app.caption_color) return;
    app.caption_window = app.hwnd;
    app.caption_color = color;
    // No caption colour on X11: nothing to set and nothing to log.
}

void tick_taskbar_icon(app::App& app, ShellPort& port, SpinCache& cache, double now) {
    const bool spinning = app.outgoing.has_value() && !app.reduce;
    // The exchange stores the new state and returns the old one, so a line is written on a change
    // and not on every frame.
    if (g_last_spin.exchange(spinning ? 1 : 0) != (spinning ? 1 : 0))
        taskbar_icon_log(std::string("tick_taskbar_icon: spinning -> ") +
                         (spinning ? "true" : "false"));
    if (spinning) {
        if (now - app.spin_last_step < 0.2) return;
        // The first step has no earlier time to measure from and takes a fixed advance, equal to
        // what 0.2 s gives: 0.2 * 2 pi * 0.9 = 1.131.
        const double advance =
            app.spin_last_step > 0 ? (now - app.spin_last_step) * kTwoPi * 0.9 : 1.1309733;
        app.spin_last_step = now;
        float a = std::fmod(static_cast<float>(app.spin_angle + advance), kTwoPi);
        if (a < 0) a += kTwoPi;
        app.spin_angle = a;
        ensure_taskbar_icon_cache(cache);
        if (!cache.frames.empty()) {
            const std::size_t n = cache.frames.size();
            // An angle of 1.131 is 0.18 of a turn, times 32 is 5.76, so frame 5. The modulo covers
            // a quotient that rounds up to n.
            const std::size_t i =
                static_cast<std::size_t>(std::floor(app.spin_angle / kTwoPi * n)) % n;
            if (cache.frames[i].valid()) {
                if (app.hwnd == 0) {
                    taskbar_icon_log("show_taskbar_icon_frame: no window available from frame");
                } else {
                    port.set_window_icon(cache.frames[i]);
                    taskbar_icon_log("show_taskbar_icon_frame: window icon set, frame=" +
                                     std::to_string(i) + ", window=0x" + hex(app.hwnd));
                }
            }
        }
        app.spin_active = true;
        port.toolkit().request_repaint_after(0.2);
        return;
    }
    // Only the first tick after a spin goes on to restore the still icon.
    if (!app.spin_active) return;
    port.set_window_icon(render_app_icon(64, 0.0f));
    if (app.hwnd == 0)
        taskbar_icon_log("clear_taskbar_icon: clear requested but no window available from frame");
    app.spin_active = false;
    // Zero marks the next spin's first step as having no predecessor.
    app.spin_last_step = 0;
    app.spin_angle = 0;
}

}  // namespace tavro::ui
