#pragma once
// ui/widgets/: the widgets the pages and the shell share, on the toolkit and the art:
// buttons and text pieces, form entries, settings and choice rows, digit grouping.
//
// The shared look of buttons and the small text pieces pages repeat: the styled button
// in four kinds, the square icon button, the status chip, text centred on a point, the
// thin separator, the small section heading and the product's wordmark. Everything is
// drawn from the values passed in; the only state is the hover animation kept in the
// toolkit under each button's id.
#include <cstdint>
#include <string_view>

#include "ui/art/icons.h"
#include "ui/art/theme.h"
#include "ui/toolkit/color.h"
#include "ui/toolkit/fonts.h"
#include "ui/toolkit/painter.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

enum class ButtonKind : std::uint8_t { Primary, Secondary, Ghost, Danger };

// A button of exactly max(content + padding, min_width) x height. A Primary button at
// least 40 high is the big one (15-point label, 20-point icon). The label is never cut
// or wrapped. `icon` is an Icon or kNoIcon. A disabled button senses hovering only and
// never reports a click.
Response app_button(Ui& ui, const Theme& th, std::string_view label, std::uint8_t icon,
                    ButtonKind kind, bool enabled, float min_width, float height);
inline Response app_button(Ui& ui, const Theme& th, std::string_view label, Icon icon,
                           ButtonKind kind, bool enabled, float min_width, float height) {
    return app_button(ui, th, label, static_cast<std::uint8_t>(icon), kind, enabled, min_width,
                      height);
}
// The width app_button takes with these values, for a row that keeps room for it.
float app_button_width(Fonts& fonts, std::string_view label, std::uint8_t icon, ButtonKind kind,
                       float min_width, float height);

// The 34 x 34 icon button of the cards and the page header, with its tooltip.
Response icon_button(Ui& ui, const Theme& th, std::uint8_t icon, std::string_view tooltip);
inline Response icon_button(Ui& ui, const Theme& th, Icon icon, std::string_view tooltip) {
    return icon_button(ui, th, static_cast<std::uint8_t>(icon), tooltip);
}

// A 20-high pill from its left edge `x`, centred on `y`: the text (cut with "…" to fit
// `max_width`) on the colour at alpha 34, with an optional dot.
void draw_status_chip(const Painter& p, Fonts& fonts, float x, float y, std::string_view text,
                      Rgba color, bool dot, float max_width);

// One row of text whose box is centred on (cx, cy).
void draw_text_centered(const Painter& p, Fonts& fonts, float cx, float cy, std::string_view text,
                        FontId font, Rgba color);

// A 1-point rule across the room left, in the colour at alpha 200.
void separator_line(Ui& ui, Rgba color);
// A small heading: a plain label in semibold 11.
void section_label(Ui& ui, Rgba color, std::string_view text);

// The lower-case product name with its blinking block cursor, left edge at x, centred
// on y. The cursor shows while frac(1.7 t) < 0.6, always with reduced motion; it asks
// for no frames of its own.
void draw_wordmark(const Painter& p, Fonts& fonts, const Theme& th, float x, float y, float size,
                   double time);

// The focus ring of a keyboard-focused control: `r` grown by 2, a 2-point stroke
// outside it in the primary colour.
void focus_ring(const Painter& p, const Rect& r, float radius, const Theme& th);

}  // namespace tavro::ui
