#pragma once
// The toasts at the bottom right of the window: expiry, one floating area per toast
// stacked upward from the corner (newest lowest, 58 points apart), fade and slide, and
// what a toast reports back (its close button, its action link). An area's id comes from
// the toast's serial number, so toasts pushed in one pass never share one, and from a
// few of them only: the toolkit keeps what it knows of every area it has drawn, so a
// stream of chat toasts must not make new ones without end.
#include <cstdint>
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

// "tavro_toast_<n>" with n the serial modulo kToastAreas, twice the toasts kept: the
// toasts shown together never share an area, and a new toast's area was last drawn for
// one that is gone.
inline constexpr std::uint64_t kToastAreas = 2 * app::kMaxToasts;
std::string toast_area_id(const app::Toast& t);

// The whole pass: expiry, drawing, close and action, and a redraw after 50 ms while any
// toast shows.
void toasts_view(app::App& app, ShellPort& port, const Theme& theme, double now);

}  // namespace tavro::ui
