// Page header, host banner and remote toolbar.
#include "ui/shell/bars.h"

#include "ui/art/icons.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"

namespace tavro::ui {

// Draws rows of controls anew on each call and keeps nothing between calls. Clicks leave through a
// reference, a return value or an out struct, so their effects are left to the caller. The host
// banner works backwards from its button: it measures the button first, then has the label fitted
// into the width that remains.
std::string_view page_title_text(Page page, const Texts& tx) {
    switch (page) {
        case Page::Home:
            return tx[tx::kHome];
        case Page::Sessions:
            return tx[tx::kSessions];
        case Page::Transfer:
            return tx[tx::kFiles];
        case Page::Chat:
            return tx[tx::kChat];
        case Page::Settings:
            // Settings shares the return after the switch, so a value outside the enum also gets a
            // title instead of running off the end.
            break;
    }
    return tx[tx::kSettings];
}

void page_header(Ui& ui, const Theme& th, const Texts& tx, Page page, std::string_view subtitle,
                 bool& dark) {
    ui.horizontal([&](Ui& row) {
        row.vertical([&](Ui& col) {
            col.set_spacing_y(2);
            col.label(page_title_text(page, tx), bold(22), th.text, false);
            col.label(subtitle, proportional(13), th.text_muted, false);
        });
        row.right_to_left([&](Ui& right) {
            // Read once, so icon and hint agree: both name the theme a click leads to, a sun while
            // it is dark.
            const bool night = dark;
            if (icon_button(right, th, night ? Icon::Sun : Icon::Moon,
                            tx[night ? tx::kSwitchToDayTheme : tx::kSwitchToNightTheme])
                    .clicked)
                dark = !dark;
        });
    });
}

Galley host_banner_label(Fonts& fonts, std::string_view peer_name, std::string_view tail,
                         Rgba color, float max_width) {
    const FontId font = semibold(14);
    const std::string whole = std::string(peer_name) + std::string(tail);
    // Negative when the tail alone is wider than the row.
    const float name_room = max_width - text_width(fonts, tail, font);
    // The name is shortened on its own only if at least two ellipsis widths remain for it. With an
    // ellipsis 12 wide, max_width 200 and a tail of 180, the room of 20 is under 24, so the whole
    // row is cut instead. The negated comparison sends a NaN width down this path too.
    if (text_width(fonts, whole, font) <= max_width ||
        !(name_room >= 2 * text_width(fonts, "\xE2\x80\xA6", font)))
        return layout_one_line(fonts, whole, font, color, max_width);
    const Galley name = layout_one_line(fonts, peer_name, font, color, name_room);
    // Laid out a second time as one string, still limited to max_width, since the joined text need
    // not measure exactly the sum of its parts.
    return layout_one_line(fonts, name.text() + std::string(tail), font, color, max_width);
}

bool host_banner(Ui& ui, const Theme& th, const Texts& tx, std::string_view peer_name,
                 std::string_view phrase) {
    bool pulled = false;
    ui.horizontal_centered([&](Ui& row) {
        const Rect dot = row.allocate({8, 8});
        row.painter().disc(dot.center(), 4, th.danger);
        std::string tail(" ");
        tail += tx[tx::kConnected];
        tail += " \xE2\x80\x94 ";  // —
        tail += phrase;
        Fonts& fonts = row.tk().fonts;
        // "Pull back" keeps its room; the label gets the rest.
        const float button =
            app_button_width(fonts, tx[tx::kPullBack], static_cast<std::uint8_t>(Icon::Cross),
                             ButtonKind::Danger, 0, 32);
        // The dot is already allocated, so this is what remains after one gap and the button: 600
        // available, a gap of 8 and a button of 120 leave 472.
        const float room = row.available_width() - row.spacing().x - button;
        row.galley(host_banner_label(fonts, peer_name, tail, th.text, room));
        row.right_to_left([&](Ui& right) {
            if (app_button(right, th, tx[tx::kPullBack], Icon::Cross, ButtonKind::Danger, true, 0,
                           32)
                    .clicked)
                pulled = true;
        });
    });
    return pulled;
}

// Flags in `out` are set on a click and not cleared here, so the caller has to pass a fresh struct
// for each frame or an old click is seen again.
void remote_toolbar(Ui& ui, const Theme& th, const Texts& tx, std::string_view peer_label,
                    bool pinned, ToolbarClicks& out) {
    ui.child(Layout::left_to_right(Align::Center), [&](Ui& row) {
        row.set_spacing({8, 0});
        row.set_min_size({0, 22});
        const Galley name =
            layout_one_line(row.tk().fonts, peer_label, semibold(12.5f), th.text, 220);
        const Response label = row.allocate_exact({name.width(), 22}, Sense::hover());
        // Centres the text in its cell: a name 16 high in the 22 high row starts 3 below the top.
        row.painter().text({label.rect.min.x, label.rect.center().y - name.size().y * 0.5f}, name);

        const Response pin = row.allocate_exact({26, 22}, Sense::clicks());
        const Painter p = row.painter();
        // Filled before the icon is painted, so that the highlight lies under it.
        if (pin.hovered) {
            p.rect_fill(pin.rect, Rounding::same(6), at_alpha(th.text, 18));
            row.tk().set_cursor(Cursor::PointingHand);
        }
        paint_line_icon(pinned ? Icon::PinFilled : Icon::Pin, p, pin.rect.center().x,
                        pin.rect.center().y, 15, pinned ? th.primary : th.text_muted);
        hover_text(row, pin, tx[pinned ? tx::kUnpinTheBar : tx::kPinTheBar]);
        if (pin.clicked) out.pin = true;

        if (app_button(row, th, tx[tx::kChatButton], Icon::ChatBubble, ButtonKind::Secondary, true,
                       0, 22)
                .clicked)
            out.chat = true;
        if (app_button(row, th, tx[tx::kBackToWindow], Icon::Monitor, ButtonKind::Secondary, true,
                       0, 22)
                .clicked)
            out.back = true;
        if (app_button(row, th, tx[tx::kPullBack], Icon::Cross, ButtonKind::Danger, true, 0, 22)
                .clicked)
            out.pull_back = true;
    });
}

}  // namespace tavro::ui
