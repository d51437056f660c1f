// Plain toolkit widgets in the visuals of the theme.
#include "ui/shell/plain_widgets.h"

#include <algorithm>

#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

Response toolkit_button(Ui& ui, std::string_view label) {
    const Visuals& v = ui.tk().visuals;
    Fonts& fonts = ui.tk().fonts;
    const FontId font = text_style(TextStyle::Button);
    const WidgetVisual& base = v.inactive;
    const Galley probe = layout_rows(fonts, label, font, base.fg_stroke.color);
    const Vec2 size{probe.width() + 2 * v.button_padding.x,
                    std::max(probe.size().y + 2 * v.button_padding.y, v.interact_size.y)};
    const Response r = ui.allocate_exact(size, Sense::clicks());
    const WidgetVisual& st = r.held ? v.active : r.hovered ? v.hovered : v.inactive;
    const Painter p = ui.painter();
    p.rect(r.rect, Rounding::same(st.rounding), st.fill, st.bg_stroke, StrokeKind::Inside);
    const Galley g = layout_rows(fonts, label, font, st.fg_stroke.color);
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
        const Rect done{r.min, {r.min.x + std::max(r.width() * f, 10.0f), r.max.y}};
        p.rect_fill(done, Rounding::same(5), v.selection_fill);
    }
}

}  // namespace tavro::ui
