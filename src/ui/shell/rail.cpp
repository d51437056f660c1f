// The navigation rail.
#include "ui/shell/rail.h"

#include <algorithm>
#include <cmath>

#include "ui/art/icons.h"
#include "ui/art/mascot.h"
#include "ui/art/silhouette.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"

namespace tavro::ui {

namespace {

// One rail row. The order of kEntries is the order of the rows from top to bottom, and `name` is
// an index into the Texts table, so the label follows the language in use.
struct Entry {
    Page page;
    Icon icon;
    std::size_t name;
};
constexpr Entry kEntries[] = {{Page::Home, Icon::House, tx::kHome},
                              {Page::Sessions, Icon::Monitor, tx::kSessions},
                              {Page::Transfer, Icon::Folder, tx::kFiles},
                              {Page::Chat, Icon::ChatBubble, tx::kChat},
                              {Page::Settings, Icon::Sliders, tx::kSettings}};

// Rounds a 0..1 opacity to a byte and holds it in range: 0.5 gives 127.5, which rounds to 128. The
// bounds are long because lround returns long and clamp needs one type.
std::uint8_t alpha_of(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0l, 255l));
}

// With reduced motion the answer is exactly 0 or 1 and the animation store is not touched, so a
// hover asks for no further frames. Otherwise it eases over 0.14 s under the widget's id.
float hover_of(Ui& ui, Id id, bool hovered, const Theme& th) {
    if (th.reduce_motion) return hovered ? 1.0f : 0.0f;
    return ui.tk().anim.animate_bool(id, hovered, 0.14f);
}

// Draws the silhouette from its 64-unit canvas in a 38-point box: s is 0.59375, and canvas point
// (32, 32) lands on the centre of the box. The wordmark follows only when there is room for it.
void logo(Ui& ui, const Theme& th, double now, float open) {
    const Response row = ui.allocate_exact({ui.available_width(), 46}, Sense::hover());
    const Rect box = Rect::from_min_size({row.rect.min.x + 5, row.rect.center().y - 19}, {38, 38});
    const float s = 38.0f / 64.0f;
    const Vec2 origin = box.center() - Vec2{32 * s, 32 * s};
    auto map = [&](const std::vector<Vec2>& pts) {
        std::vector<Vec2> out;
        out.reserve(pts.size());
        for (Vec2 p : pts) out.push_back(origin + p * s);
        return out;
    };
    const Painter p = ui.painter();
    const Rgba coral = rgb(0xFF7A59);
    for (const auto& arm : mascot_arm_outlines()) {
        const auto pts = map(arm);
        p.polyline(pts, {6.2f * s, coral});
        p.disc(pts.front(), 3.1f * s, coral);
        p.disc(pts.back(), 3.1f * s, coral);
    }
    p.fill(map(mascot_head_outline()), coral);
    // The eyes are painted over the head in the surface colour, not cut out of it, so they have to
    // come after the head.
    for (const auto& eye : mascot_eye_outlines()) p.fill(map(eye), th.surface);
    // 0.4 is reached at a width of 138 points. Under reduced motion the time is held at 0, which
    // keeps the wordmark still.
    if (open > 0.4f)
        draw_wordmark(p, ui.tk().fonts, th, box.max.x + 8, row.rect.center().y, 22,
                      th.reduce_motion ? 0.0 : now);
}

// Draws the count in one of two places: below 100 points as a small pill over the icon, above 145
// (open over 0.5) at the right end of the row. Between those widths nothing is drawn, so the pill
// does not slide across the row while the rail moves. A zero count draws nothing.
void badge(const Painter& p, Fonts& fonts, const Rect& row, std::uint32_t count, bool chat,
           bool selected, float width, float open, const Theme& th) {
    if (count == 0) return;
    const std::string text = format_thousands(count);
    const Rgba pill = chat ? th.primary : selected ? th.border : th.raised;
    const Rgba ink = chat ? th.on_primary : th.text_muted;
    if (width < 100) {
        // The minimum of 16 equals the pill's height, so a single digit sits in a circle and
        // longer numbers stretch it sideways.
        const float w = std::max(text_width(fonts, text, semibold(11)) + 8, 16.0f);
        const Rect r = Rect::from_center_size({row.min.x + 36, row.min.y + 11}, {w, 16});
        p.rect_fill(r, Rounding::same(8), pill);
        draw_text_centered(p, fonts, r.center().x, r.center().y, text, semibold(10), ink);
    } else if (open > 0.5f) {
        const float w = text_width(fonts, text, semibold(11)) + 12;
        const Rect r{{row.max.x - 10 - w, row.center().y - 9},
                     {row.max.x - 10, row.center().y + 9}};
        p.rect_fill(r, Rounding::same(9), pill);
        draw_text_centered(p.with_opacity(open * p.opacity()), fonts, r.center().x, r.center().y,
                           text, semibold(11), ink);
    }
}

}  // namespace

// The closed width of 68 gives 0 and the open width of 208 gives 1. Halfway, 145 gives 35 / 70 =
// 0.5. The rows fade and resize by this value, so they follow the panel's width and need no
// animation of their own.
float rail_open_fraction(float width) {
    return std::clamp((width - 110.0f) / 70.0f, 0.0f, 1.0f);
}

Response nav_icon_button(Ui& ui, const Theme& th, std::uint8_t icon, std::string_view tooltip) {
    const Response r = ui.allocate_exact({ui.available_width(), 44}, Sense::clicks());
    const float h = hover_of(ui, r.id, r.hovered, th);
    const Painter p = ui.painter();
    // The tint is faint: full hover gives an alpha of 14 out of 255.
    if (h > 0)
        p.rect_fill(
            r.rect, Rounding::same(12),
            at_alpha(th.text, static_cast<std::uint8_t>(std::clamp(h * 14.0f, 0.0f, 255.0f))));
    paint_line_icon(icon, p, r.rect.min.x + 24, r.rect.center().y, 28,
                    blend_color(th.text_muted, th.text, h));
    if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    hover_text(ui, r, tooltip);
    return r;
}

void nav_rail(Ui& ui, const Theme& th, const Texts& tx, const RailInput& in, RailClicks& out) {
    ui.set_spacing({0, 6});
    const float open = rail_open_fraction(in.width);
    logo(ui, th, in.now, open);
    ui.add_space(16);

    Fonts& fonts = ui.tk().fonts;
    for (const Entry& e : kEntries) {
        const bool current = e.page == in.page;
        // The id comes from the page's number and not from its place in the table, so a row keeps
        // its animation state if the rows are reordered.
        const Id id = ui.make_id(std::uint64_t{0x7A11} + static_cast<std::uint8_t>(e.page));
        const Response r = ui.allocate_exact({ui.available_width(), 44}, Sense::clicks(), id);
        const float h = hover_of(ui, id, r.hovered, th);
        // The selection runs under its own key beside the hover. On a page change the old row
        // falls from 1 to 0 while the new one rises over 0.16 s, so two rows can show a marker for
        // a moment.
        const float v = th.reduce_motion ? (current ? 1.0f : 0.0f)
                                         : ui.tk().anim.animate_value(hash_id(id, "sel"),
                                                                      current ? 1.0f : 0.0f, 0.16f);
        const Painter p = ui.painter();
        const bool marked = th.reduce_motion ? current : v > 0.01f;
        if (marked) {
            p.rect_fill(r.rect, Rounding::same(10), at_alpha(th.raised, alpha_of(v)));
            p.rect_fill({{r.rect.min.x, r.rect.min.y + 8}, {r.rect.min.x + 3, r.rect.max.y - 8}},
                        Rounding::same(2), at_alpha(th.primary, alpha_of(v)));
        }
        // The hover tint gives way to the selection: at v = 0.5 and full hover its alpha is 7, and
        // a fully selected row has none.
        if (h > 0 && v < 0.99f)
            p.rect_fill(r.rect, Rounding::same(12),
                        at_alpha(th.text, static_cast<std::uint8_t>(
                                              std::clamp((1 - v) * h * 14.0f, 0.0f, 255.0f))));
        // The colours are blended in steps: muted to text by hover, then to text by selection. The
        // label uses c2, while the icon goes on to the primary colour.
        const Rgba c1 = blend_color(th.text_muted, th.text, h);
        const Rgba c2 = blend_color(c1, th.text, v);
        // The icon shrinks from 28 points in the closed rail to 20 in the open one.
        paint_line_icon(e.icon, p, r.rect.min.x + 24, r.rect.center().y, 28 - 8 * open,
                        blend_color(c2, th.primary, v));
        if (open > 0.02f) {
            const FontId font = current ? semibold(14) : proportional(14);
            // The label starts 50 points in and keeps 10 free at the right, hence the 60 taken
            // from the row's width.
            const Galley g = layout_one_line(fonts, tx[e.name], font, at_alpha(c2, alpha_of(open)),
                                             r.rect.width() - 60);
            p.text({r.rect.min.x + 50, r.rect.center().y - g.size().y * 0.5f}, g);
        }
        const std::uint32_t count = e.page == Page::Sessions ? in.sessions_badge
                                    : e.page == Page::Chat   ? in.chat_badge
                                                             : 0;
        badge(p, fonts, r.rect, count, e.page == Page::Chat, current, in.width, open, th);
        if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
        if (in.width < 100) hover_text(ui, r, tx[e.name]);
        // Only recorded here: the rows of this frame are still drawn for in.page, and out.page
        // stays 255 when no row was clicked.
        if (r.clicked) out.page = static_cast<std::uint8_t>(e.page);
    }

    // Pushes the mascot and the two buttons to the bottom by leaving 168 points for them: with 500
    // points free the gap is 332. In a short window it stays at 4 and does not go negative.
    const float gap = std::max(ui.available_size().y - 168.0f, 4.0f);
    ui.add_space(round_to_32nd(gap));

    const Response m = ui.allocate_exact({ui.available_width(), 64}, Sense::clicks());
    draw_mascot(ui.painter(), Rect::from_center_size(m.rect.center() + Vec2{0, 2}, {56, 56}),
                MascotMood::Idle, th.bg, th.text_muted, th.reduce_motion ? 0.0 : in.now);
    if (m.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    if (m.clicked) out.mascot = true;

    // The icon and tooltip name the theme a click leads to, not the current one: a sun while dark.
    if (nav_icon_button(ui, th, static_cast<std::uint8_t>(in.dark ? Icon::Sun : Icon::Moon),
                        tx[in.dark ? tx::kDayTheme : tx::kNightTheme])
            .clicked)
        out.theme = true;
    if (nav_icon_button(ui, th,
                        static_cast<std::uint8_t>(in.nav_open ? Icon::AngleLeft : Icon::AngleRight),
                        tx[in.nav_open ? tx::kCollapse : tx::kExpand])
            .clicked)
        out.collapse = true;
}

}  // namespace tavro::ui
