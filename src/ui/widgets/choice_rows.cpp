// Radio and checkbox rows, and the icon note.
#include "ui/widgets/choice_rows.h"

#include "ui/art/icons.h"
#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

namespace {

// Disabled colours keep their hue at alpha 110.
Rgba maybe_faded(Rgba c, bool enabled) {
    return enabled ? c : at_alpha(c, 110);
}

}  // namespace

// Draws the selected value it is given and never changes it; the caller must store the new choice
// from the returned click and pass it in the next frame.
Response radio_row(Ui& ui, const Theme& th, bool selected, std::string_view label, bool enabled) {
    const Response r =
        ui.allocate_exact({ui.available_width(), 26}, enabled ? Sense::clicks() : Sense::hover());
    const Painter p = ui.painter();
    const Rgba mark = maybe_faded(selected ? th.primary : th.text_muted, enabled);
    const Rgba text = maybe_faded(th.text, enabled);
    const Vec2 c{r.rect.min.x + 11, r.rect.center().y};
    p.circle(c, 8, {1.5f, mark});
    if (selected) p.disc(c, 4.5f, mark);
    // The label starts 28 from the left and 2 points stay free at the right, hence 30: a row 200
    // wide gives it 170.
    const Galley g =
        layout_one_line(ui.tk().fonts, label, proportional(13.5f), text, r.rect.width() - 30);
    p.text({r.rect.min.x + 28, c.y - g.size().y * 0.5f}, g);
    if (enabled && r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    Response out = r;
    if (!enabled) out.clicked = false;
    return out;
}

void checkbox_row(Ui& ui, const Theme& th, bool& checked, bool enabled, std::string_view label,
                  bool& changed) {
    ui.horizontal_centered([&](Ui& row) {
        row.set_spacing_x(6);
        const Response box =
            row.allocate_exact({22, 22}, enabled ? Sense::clicks() : Sense::hover());
        const bool hot = box.hovered && enabled;
        const float t =
            th.reduce_motion ? (hot ? 1.0f : 0.0f) : row.tk().anim.animate_bool(box.id, hot, 0.14f);
        const Painter p = row.painter();
        const Vec2 c = box.rect.center();
        // The painted square is 18 inside a sensed 22, so a click up to 2 points outside its edge
        // still counts.
        const Rect sq = Rect::from_center_size(c, {18, 18});
        // Painting comes before the click is handled below, so a flipped value shows in the next
        // frame.
        if (checked) {
            p.rect_fill(sq, Rounding::same(5), maybe_faded(th.accent, enabled));
            const Vec2 pts[] = {
                {c.x - 4.2f, c.y + 0.2f}, {c.x - 1.4f, c.y + 3.2f}, {c.x + 4.4f, c.y - 3.2f}};
            p.polyline(pts, {2.0f, maybe_faded(th.on_accent, enabled)});
        } else {
            p.rect(sq, Rounding::same(5), maybe_faded(th.raised, enabled),
                   {1.5f, maybe_faded(blend_color(th.text_muted, th.text, t), enabled)},
                   StrokeKind::Inside);
        }
        if (hot) row.tk().set_cursor(Cursor::PointingHand);
        const Rgba text_col = enabled ? th.text : at_alpha(th.text_muted, 110);
        const Galley g = layout_rows(row.tk().fonts, label, proportional(13.5f), text_col);
        const Response text = row.galley(g, enabled ? Sense::clicks() : Sense::hover());
        if (enabled && text.hovered) row.tk().set_cursor(Cursor::PointingHand);
        // Box and label are separate items, joined here so that one flip happens even if both
        // report a click. changed is only set here, not cleared, so one flag can collect several
        // rows; the caller resets it.
        if (enabled && (box.clicked || text.clicked)) {
            checked = !checked;
            changed = true;
        }
    });
}

void icon_note(Ui& ui, const Theme& th, std::uint8_t icon, Rgba color, std::string_view label) {
    const float w = ui.available_width();
    // The 56 is 42 in front of the text for the icon plus 14 behind it. Below a room of 156 the
    // wrap width stays at 100.
    const Galley g = layout_wrapped(ui.tk().fonts, label, proportional(13.0f), th.text,
                                    std::max(w - 56, 100.0f));
    // The height follows from the wrapped text, so its layout must come first: text 30 high gives
    // 52, while 16 gives the minimum of 40.
    const Rect r = ui.allocate({w, std::max(g.size().y + 22, 40.0f)});
    const Painter p = ui.painter();
    p.rect(r, Rounding::same(10), th.surface, {1.0f, th.border}, StrokeKind::Inside);
    paint_line_icon(icon, p, r.min.x + 22, r.center().y, 18, color);
    p.text({r.min.x + 42, r.center().y - g.size().y * 0.5f}, g);
}

}  // namespace tavro::ui
