#pragma once
// The local keyboard and mouse over the remote view, one frame at a time, as the input
// items the host replays. Pure over the viewer's send state and the toolkit's frame: the
// caller sends the items in order. Capture holds only while a frame has arrived, no
// dialog blocks it and the window has the input focus; whenever it stops, everything the
// host holds because of items sent from here is released first.
#include <cstdint>
#include <vector>

#include "app/viewer.h"
#include "proto/src/remote_input.h"
#include "ui/toolkit/input.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Moves go out at most once a frame and once per this interval, GUI seconds.
inline constexpr double kMoveInterval = 1.0 / 60.0;

// A position in points as 16-bit fractions of `frame` (0 left or top edge, 65535 right or
// bottom edge), clamped; an axis without positive size gives 0.
proto::input::MouseMove normalize_position(Vec2 pos, const Rect& frame);

// The wheel item of one wheel event (120 units a line, 360 a page, 2.4 a point; dy > 0
// up, dx > 0 right), each axis saturated at ±32767; nothing when both round to 0.
std::optional<proto::input::Wheel> wheel_item(const WheelEvent& e);

// The items of this frame in send order. `view` is the view's interaction (its id and
// hover), `frame_rect` where the picture is drawn (the letterboxed image), `now` the GUI
// time. Reads this frame's events, pointer, window focus and focus memory from `tk`; while
// the view holds the keyboard it locks Tab, the arrows and Escape to it and keeps text
// input off.
std::vector<proto::RemoteInput> collect_remote_input(app::ViewerState& v, Toolkit& tk,
                                                     const Response& view, const Rect& frame_rect,
                                                     bool capture_blocked, double now);

}  // namespace tavro::ui
