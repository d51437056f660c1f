// Buttons, chips and small text helpers.
#include "ui/widgets/buttons.h"

#include <cmath>

#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

namespace {

// Draws the shared buttons and text pieces in immediate mode: a button first takes its rectangle
// from the Ui, then paints itself from the Response it got back, so hover, press and focus are
// known before a colour is chosen. The hover value is kept in the toolkit under the response's id
// and blends between theme colours. app_button takes its width from app_button_width, so room
// reserved with that function matches what is drawn. The chip, centred text and wordmark work from
// a Painter and given coordinates and move no layout cursor.
constexpr float kHover = 0.14f;  // seconds of the hover emphasis

// Eases towards 1 while target holds and back towards 0 after; reduced motion jumps straight to
// the end value. The state lives under id, so two controls sharing an id would share one fade.
float hover_amount(Ui& ui, Id id, bool target, const Theme& th) {
    if (th.reduce_motion) return target ? 1.0f : 0.0f;
    return ui.tk().anim.animate_bool(id, target, kHover);
}

}  // namespace

void focus_ring(const Painter& p, const Rect& r, float radius, const Theme& th) {
    p.rect(r.expand(2), Rounding::same(whole_radius(radius + 2)), kTransparent, {2.0f, th.primary},
           StrokeKind::Outside);
}

float app_button_width(Fonts& fonts, std::string_view label, std::uint8_t icon, ButtonKind kind,
                       float min_width, float height) {
    // These size choices are repeated in app_button, which places the icon and label by them;
    // change both together or the content no longer fits the width.
    const bool big = kind == ButtonKind::Primary && height >= 40;
    const FontId font = semibold(big ? 15.0f : kind == ButtonKind::Primary ? 13.5f : 13.0f);
    const float icon_size = big ? 20.0f : 16.0f;
    const float padding = big ? 52.0f : 28.0f;
    const float gap = label.empty() ? 0.0f : 8.0f;
    const float content =
        text_width(fonts, label, font) + (icon < kIconCount ? icon_size + gap : 0.0f);
    // A big button with an icon and a 60-wide label takes 20 + 8 + 60 + 52 = 140.
    float width = content + padding;
    // A NaN or infinite min_width is ignored, as max would otherwise pass infinity on into the
    // layout.
    if (std::isfinite(min_width)) width = std::max(width, min_width);
    return width;
}

Response app_button(Ui& ui, const Theme& th, std::string_view label, std::uint8_t icon,
                    ButtonKind kind, bool enabled, float min_width, float height) {
    const bool big = kind == ButtonKind::Primary && height >= 40;
    const FontId font = semibold(big ? 15.0f : kind == ButtonKind::Primary ? 13.5f : 13.0f);
    const float icon_size = big ? 20.0f : 16.0f;
    const float radius = whole_radius(big ? 14.0f : 9.0f);
    Fonts& fonts = ui.tk().fonts;
    const float label_w = text_width(fonts, label, font);
    const bool has_icon = icon < kIconCount;
    const float gap = label.empty() ? 0.0f : 8.0f;
    const float content = label_w + (has_icon ? icon_size + gap : 0.0f);
    const float width = app_button_width(fonts, label, icon, kind, min_width, height);

    Response r = ui.allocate_exact({width, height}, enabled ? Sense::clicks() : Sense::hover());
    if (!enabled) r.clicked = false;
    const float v = hover_amount(ui, r.id, r.hovered && enabled, th);
    const bool pressed = enabled && r.held;
    // Only the painting drops by one point while pressed; r.rect, which the caller gets, stays
    // put.
    const Rect box = pressed ? r.rect.translate({0, 1}) : r.rect;
    const Painter p = ui.painter();

    Rgba fill = kTransparent, content_col;
    Stroke border;
    if (!enabled) {
        if (kind != ButtonKind::Ghost) {
            fill = at_alpha(th.raised, 200);
            border = {1.0f, at_alpha(th.border, 160)};
        }
        content_col = at_alpha(th.text_muted, 130);
    } else {
        switch (kind) {
            case ButtonKind::Primary:
                fill = blend_color(th.primary, th.primary_hover, v);
                if (pressed) fill = blend_color(fill, kBlack, 0.1f);
                content_col = th.on_primary;
                break;
            case ButtonKind::Secondary:
                fill = blend_color(th.raised, th.text, 0.05f + 0.07f * v);
                border = {1.0f, blend_color(th.border, th.text_muted, 0.8f * v)};
                content_col = th.text;
                break;
            case ButtonKind::Ghost: {
                // Holding the button counts as full emphasis, so the fill reaches alpha 18 at once
                // instead of following the fade; at v = 0.5 without a press it is 9.
                const float amount = std::max(v, pressed ? 1.0f : 0.0f);
                if (v > 0 || pressed)
                    fill = at_alpha(th.text, static_cast<std::uint8_t>(
                                                 std::clamp(amount * 18.0f, 0.0f, 255.0f)));
                content_col = blend_color(th.text_muted, th.text, v);
                break;
            }
            case ButtonKind::Danger:
                fill = blend_color(th.danger, kWhite, 0.12f * v);
                content_col = kWhite;
                break;
        }
    }
    p.rect(box, Rounding::same(radius), fill, border, StrokeKind::Inside);

    // Icon, gap and label are centred as one block: with content 88 in a width of 140 it starts 26
    // from the left, and extra room from min_width is split evenly.
    float x0 = box.center().x - content * 0.5f;
    const float cy = box.center().y;
    if (has_icon) {
        paint_line_icon(icon, p, x0 + icon_size * 0.5f, cy, icon_size, content_col);
        x0 += icon_size + gap;
    }
    if (!label.empty()) {
        const Galley g = layout_rows(fonts, label, font, content_col);
        p.text({x0, cy - g.size().y * 0.5f}, g);
    }
    if (enabled && r.has_focus && ui.tk().focus.ring_visible() &&
        ui.tk().input().window_has_focus())
        focus_ring(p, box, radius, th);
    if (enabled && r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    return r;
}

Response icon_button(Ui& ui, const Theme& th, std::uint8_t icon, std::string_view tooltip) {
    Response r = ui.allocate_exact({34, 34}, Sense::clicks());
    const float h = hover_amount(ui, r.id, r.hovered, th);
    const Painter p = ui.painter();
    p.rect(r.rect, Rounding::same(10), blend_color(th.raised, th.text, 0.07f * h),
           {1.0f, blend_color(th.border, th.text_muted, 0.7f * h)}, StrokeKind::Inside);
    paint_line_icon(icon, p, r.rect.center().x, r.rect.center().y, 18,
                    blend_color(th.text_muted, th.text, h));
    if (r.has_focus && ui.tk().focus.ring_visible() && ui.tk().input().window_has_focus())
        focus_ring(p, r.rect, 10, th);
    if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    hover_text(ui, r, tooltip);
    return r;
}

void draw_status_chip(const Painter& p, Fonts& fonts, float x, float y, std::string_view text,
                      Rgba color, bool dot, float max_width) {
    // Text has 9 points on either side; a dot adds 12 in front, so the text starts at 21 and still
    // ends 9 before the edge.
    const float extra = 18.0f + (dot ? 12.0f : 0.0f);
    // A tiny max_width still leaves 10 points for the text, so the chip can then be wider than
    // asked: 20 with a dot gives up to 40.
    const float room = std::max(max_width - extra, 10.0f);
    const Galley g = layout_one_line(fonts, text, semibold(11.5f), color, room);
    const Rect chip{{x, y - 10}, {x + g.width() + extra, y + 10}};
    p.rect_fill(chip, Rounding::same(10), at_alpha(color, 34));
    if (dot) p.disc({x + 11, y}, 3, color);
    p.text({x + (dot ? 21.0f : 9.0f), y - g.size().y * 0.5f}, g);
}

void draw_text_centered(const Painter& p, Fonts& fonts, float cx, float cy, std::string_view text,
                        FontId font, Rgba color) {
    const Galley g = layout_rows(fonts, text, font, color);
    const Vec2 s = g.size();
    p.text({cx - s.x * 0.5f, cy - s.y * 0.5f}, g);
}

void separator_line(Ui& ui, Rgba color) {
    const Response r = ui.allocate_exact({ui.available_width(), 1}, Sense::hover());
    ui.painter().rect_fill(r.rect, {}, at_alpha(color, 200));
}

void section_label(Ui& ui, Rgba color, std::string_view text) {
    ui.label(text, semibold(11.0f), color);
}

void draw_wordmark(const Painter& p, Fonts& fonts, const Theme& th, float x, float y, float s,
                   double time) {
    const Galley g = layout_rows(fonts, "tavro", proportional(s), th.text);
    p.text({x, y - g.size().y * 0.5f}, g);
    const double phase = 1.7 * time;
    // One blink lasts 1 / 1.7, about 0.59 seconds. At time 1 the phase is 1.7, its fraction 0.7,
    // and the block is hidden.
    const bool shown = th.reduce_motion || phase - std::floor(phase) < 0.6;
    if (!shown) return;
    const float left = x + g.width() + 0.12f * s;
    // For s = 20 the block is 11 wide and 19 high, from y - 8.7 to y + 10.3, so its middle sits
    // slightly below y.
    const float top = y - 0.475f * s + 0.04f * s;
    p.rect_fill(Rect::from_min_size({left, top}, {0.55f * s, 0.95f * s}), Rounding::same(1), th.ok);
}

}  // namespace tavro::ui
