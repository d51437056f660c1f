#pragma once
// The toasts at the bottom right of the window: expiry, one floating area per toast
// stacked upward from the corner (newest lowest, 58 points apart), fade and slide, and
// what a toast reports back (its close button, its action link). An area's id comes from
// the toast's serial number, so toasts pushed in one pass never share one.
#include <optional>
#include <string>

#include "app/app.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/shell/shell_port.h"

namespace tavro::ui {

// Opacity and slide (points below its place) of a toast of `kind` at `age` seconds.
struct ToastLook {
    float opacity = 1;
    float slide = 0;
};
ToastLook toast_look(app::ToastKind kind, double age, bool reduce_motion);

// "tavro_toast_<serial>".
std::string toast_area_id(const app::Toast& t);

// The whole pass: expiry, drawing, close and action, and a redraw after 50 ms while any
// toast shows.
void toasts_view(app::App& app, ShellPort& port, const Theme& theme, double now);

}  // namespace tavro::ui
