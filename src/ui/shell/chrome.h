#pragma once
// The UI frame's steps that talk to the native window rather than draw into it: the
// interface zoom, the title-bar colour cache and the window icon that spins while this
// computer reaches out. X11 has no separate small (title-bar) icon and no caption
// colour, so those steps take the "not available" path: nothing is called, nothing is
// logged, and the caption cache is still kept so nothing is tried twice. The icon goes
// through SDL, and the spin writes its lines to the icon log.
#include <vector>

#include "app/app.h"
#include "platform/image.h"
#include "ui/art/theme.h"
#include "ui/shell/shell_port.h"

namespace tavro::ui {

// The spin's frames, rendered once on its first step.
struct SpinCache {
    std::vector<RgbaImage> frames;  // 32, an empty image for one that failed
    bool built = false;
};

// Gives the toolkit `scale` when it changed beyond the float epsilon since it was last
// given; a zoom changed another way stays until the setting changes.
void apply_zoom(app::App& app, ShellPort& port);

// Remembers the window and colour the title bar would take (Theme.bg).
void ensure_caption_colors(app::App& app, const Theme& theme);

// One frame of the icon spin: 0.9 turns a second in steps at least 0.2 s apart while an
// attempt runs and animations are on; the still icon comes back once it stops.
void tick_taskbar_icon(app::App& app, ShellPort& port, SpinCache& cache, double now);

// The spin's last logged state for the process: unknown (-1) until the first frame.
void reset_spin_log_state_for_tests();

}  // namespace tavro::ui
