#pragma once
// ui/remote/: the remote screen of a viewer session and the local input sent to the host.
//
// The remote screen of the viewer session: the "remote_screen" texture fitted into the
// view, the remote cursor over it, and the local keyboard and mouse sent to the host
// while this side has control. The full-window view of remote-screen-only mode and the
// view inside the Sessions page share the viewer state of the link, so only one of them
// is drawn in a frame.
#include <cstdint>

#include "app/app.h"
#include "app/gui_port.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// The content of the window in remote-screen-only mode. Draws nothing without a link.
void remote_screen_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme,
                        bool in_control, bool capture_blocked, double now, std::uint32_t sid);

// The view inside the Sessions page's viewer card: the full width of `ui` and its height
// less the room of the status row below (at least 180 points). Draws nothing without a
// link.
void embedded_remote_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme,
                          bool in_control, bool capture_blocked, double now, std::uint32_t sid);

// A `w` x `h` frame scaled to fit `box` with its aspect kept, centred (the rest of the
// box is letterbox); the empty rectangle at the box's centre when either has no size.
Rect fit_frame(const Rect& box, std::uint32_t w, std::uint32_t h);

// The host's cursor picture over `frame_rect` at the host's position, or at the local
// pointer while it moves under this side's control; hides the local pointer over the
// view while the picture stands in for it. Nothing before the first frame or without the
// host's cursor channel.
void draw_remote_cursor(app::ViewerState& v, Ui& ui, bool view_hovered, const Rect& frame_rect,
                        bool in_control, double now);

}  // namespace tavro::ui
