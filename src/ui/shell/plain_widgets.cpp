// Plain toolkit widgets in the visuals of the theme.
#include "ui/shell/plain_widgets.h"

#include <algorithm>

#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

namespace {

// Lays out, measures and paints the text button, and draws a progress bar. This helper makes the
// label for both toolkit_button and toolkit_button_width, so a measured width matches the drawn
// one; it keeps the label's rows if they fit inside the padding and otherwise cuts it to one line.
Galley button_galley(Toolkit& tk, std::string_view label, Rgba color, float max_width) {
    const FontId font = text_style(TextStyle::Button);
    Galley g = layout_rows(tk.fonts, label, font, color);
    const float room = max_width - 2 * tk.visuals.button_padding.x;
    if (g.width() > room) g = layout_one_line(tk.fonts, label, font, color, room);
    return g;
}

}  // namespace

float toolkit_button_width(Toolkit& tk, std::string_view label) {
    return button_galley(tk, label, tk.visuals.inactive.fg_stroke.color,
                         std::numeric_limits<float>::infinity())
               .width() +
           2 * tk.visuals.button_padding.x;
}

Response toolkit_button(Ui& ui, std::string_view label, float max_width) {
    const Visuals& v = ui.tk().visuals;
    const WidgetVisual& base = v.inactive;
    // The space must be claimed before the interaction state is known, so the label is laid out
    // once for its size and again below in the colour of that state.
    const Galley probe = button_galley(ui.tk(), label, base.fg_stroke.color, max_width);
    const Vec2 size{probe.width() + 2 * v.button_padding.x,
                    std::max(probe.size().y + 2 * v.button_padding.y, v.interact_size.y)};
    const Response r = ui.allocate_exact(size, Sense::clicks());
    const WidgetVisual& st = r.held ? v.active : r.hovered ? v.hovered : v.inactive;
    const Painter p = ui.painter();
    p.rect(r.rect, Rounding::same(st.rounding), st.fill, st.bg_stroke, StrokeKind::Inside);
    const Galley g = button_galley(ui.tk(), label, st.fg_stroke.color, max_width);
    p.text({r.rect.center().x - g.width() * 0.5f, r.rect.center().y - g.size().y * 0.5f}, g);
    if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    return r;
}

void progress_bar(Ui& ui, float width, float fraction) {
    const Visuals& v = ui.tk().visuals;
    const Rect r = ui.allocate({width, 10});
    const Painter p = ui.painter();
    p.rect_fill(r, Rounding::same(5), v.extreme_bg);
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    if (f > 0) {
        // Never narrower than its height of 10, so the rounded ends keep their shape: 2% of 200
        // would be 4 and is drawn as 10. Zero draws no fill.
        const Rect done{r.min, {r.min.x + std::max(r.width() * f, 10.0f), r.max.y}};
        p.rect_fill(done, Rounding::same(5), v.selection_fill);
    }
}

}  // namespace tavro::ui
