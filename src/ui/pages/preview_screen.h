#pragma once
// The stylised remote desktop of the preview sessions: two overlapping windows, a taskbar
// and a swaying ink pointer, painted from code into any rectangle.
#include "ui/art/theme.h"
#include "ui/toolkit/painter.h"

namespace tavro::ui {

// Paints the sample desktop into `r`; `dim` lays the page colour over it (a session that
// lost its grip). `t` is the animation time (0 when motion is reduced).
void paint_preview_screen(const Painter& p, const Theme& th, const Rect& r, bool dim, double t);

}  // namespace tavro::ui
