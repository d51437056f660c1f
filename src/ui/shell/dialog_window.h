#pragma once
// The window of a modal dialog: centred over everything, in the surface colour with a
// one-point border, 16-point corners, the theme's shadow and a body of fixed width.
#include <string_view>

#include "ui/art/theme.h"
#include "ui/toolkit/area.h"

namespace tavro::ui {

inline AreaOptions dialog_window(std::string_view id, const Theme& theme, float body_width,
                                 float margin) {
    AreaOptions o;
    o.id = id;
    o.anchor = Anchor::Center;
    o.order = Order::Foreground;
    o.width = body_width + 2 * margin;
    o.frame.fill = theme.surface;
    o.frame.stroke = {1.0f, theme.border};
    o.frame.rounding = Rounding::same(16);
    o.frame.inner = Margin::same(margin);
    o.frame.shadow = theme_shadow(theme.dark);
    return o;
}

}  // namespace tavro::ui
