// Session header, preview toolbar, info chip and the shared status-row pieces.
#include "ui/pages/session_bars.h"

#include <charconv>

#include "common/text.h"

#include "ui/art/icons.h"
#include "ui/pages/empty_state.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"

namespace tavro::ui {

namespace {

// Lays out the controls above a session's screen and supplies small helpers for its status row and
// cards. session_header and session_toolbar both fill a button_row with text, chips and buttons,
// and report clicks in different ways: the header writes into the caller's SessionRequests, the
// toolbar changes the page in App itself and returns whether the session should end. Full screen
// goes straight to the GuiPort from either row. The rows keep no state of their own between calls.
constexpr float kItemHeight = 32;  // every item of a row stands in a cell of the buttons' height

// The chip in a cell `cell_h` high, centred in it.
Response chip_cell(Ui& ui, std::string_view text, Rgba color, bool dot, float cell_h) {
    Fonts& fonts = ui.tk().fonts;
    // Text 40 wide with a dot takes 40 + 18 + 12 = 70. The cell height does not change the width;
    // it only moves the chip's vertical centre.
    const float w = text_width(fonts, text, semibold(11.5f)) + 18 + (dot ? 12.0f : 0.0f);
    const Response r = ui.allocate_exact({w, cell_h}, Sense::hover());
    draw_status_chip(ui.painter(), fonts, r.rect.min.x, r.rect.center().y, text, color, dot, w + 4);
    return r;
}

// A one-row text in a cell of the row's height, cut with "…" to the room left.
void text_cell(Ui& ui, std::string_view text, FontId font, Rgba color) {
    // The floor of 8 keeps the layout width positive when the row has no room left.
    const Galley g =
        layout_one_line(ui.tk().fonts, text, font, color, std::max(ui.max_rect().width(), 8.0f));
    const Rect r = ui.allocate({g.width(), kItemHeight});
    ui.painter().text({r.min.x, r.center().y - g.size().y * 0.5f}, g);
}

// The items capture their caller's locals by reference, and session_toolbar reads its result right
// after this call, so they must run before it returns.
void button_row(Ui& ui, const std::function<void(Ui&)>& items) {
    ui.horizontal_wrapped([&](Ui& row) {
        row.set_spacing({8, 6});
        items(row);
    });
}

}  // namespace

Response info_chip(Ui& ui, std::string_view text, Rgba color, bool dot) {
    return chip_cell(ui, text, color, dot, 20);
}

void toggle_fullscreen(app::GuiPort& gui) {
    gui.set_fullscreen(!gui.window().fullscreen.value_or(false));
}

std::string_view quality_name(const Texts& tx, std::uint64_t quality) {
    switch (quality) {
        case 0:
            return tx[tx::kQualityAuto];
        case 1:
            return tx[tx::kQualityHigh];
        case 2:
            return tx[tx::kQualityBalanced];
        default:
            return tx[tx::kQualityLowBandwidth];
    }
}

// Flags in req are only ever set here, never cleared, so the caller has to start from a fresh or
// reset SessionRequests.
void session_header(Ui& ui, const Theme& th, const Texts& tx, app::GuiPort& gui,
                    const HeaderPeer& peer, SessionRequests& req) {
    button_row(ui, [&](Ui& row) {
        text_cell(row, peer_label(peer.name, peer.id), semibold(14), th.text);
        if (peer.control) {
            chip_cell(row, tx[tx::kControllingChip], th.ok, true, kItemHeight);
        } else {
            chip_cell(row, tx[tx::kViewOnlyChip], th.text_muted, true, kItemHeight);
            text_cell(row, tx[tx::kViewOnlyNoInput], proportional(12.5f), th.text_muted);
        }
        if (app_button(row, th, tx[tx::kFullScreen], Icon::Monitor, ButtonKind::Secondary, true, 0,
                       kItemHeight)
                .clicked)
            toggle_fullscreen(gui);
        if (app_button(row, th, tx[tx::kRemoteScreenOnly], Icon::Monitor, ButtonKind::Secondary,
                       true, 0, kItemHeight)
                .clicked)
            req.remote_only = true;
        if (app_button(row, th, tx[tx::kChatButton], Icon::ChatBubble, ButtonKind::Secondary, true,
                       0, kItemHeight)
                .clicked)
            req.chat = true;
        // The request carries the sid in an optional, so even a sid of 0 counts as a request.
        if (app_button(row, th, tx[tx::kPullBack], Icon::Cross, ButtonKind::Danger, true, 0,
                       kItemHeight)
                .clicked)
            req.pull_back = peer.sid;
    });
}

bool session_toolbar(Ui& ui, const Theme& th, const Texts& tx, app::GuiPort& gui, app::App& app,
                     double now) {
    bool pull_back = false;
    auto go_to = [&](Page page) {
        // Choosing the page already shown must leave page_changed_at alone, or it would record a
        // change that did not happen.
        if (app.page == page) return;
        app.page = page;
        app.page_changed_at = now;
    };
    button_row(ui, [&](Ui& row) {
        if (app_button(row, th, tx[tx::kFullScreen], Icon::Monitor, ButtonKind::Secondary, true, 0,
                       kItemHeight)
                .clicked)
            toggle_fullscreen(gui);
        if (app_button(row, th, tx[tx::kFilesButton], Icon::Folder, ButtonKind::Secondary, true, 0,
                       kItemHeight)
                .clicked)
            go_to(Page::Transfer);
        if (app_button(row, th, tx[tx::kChatButton], Icon::ChatBubble, ButtonKind::Secondary, true,
                       0, kItemHeight)
                .clicked)
            go_to(Page::Chat);
        std::string screen(tx[tx::kScreenLabel]);
        screen += ' ';
        screen += tx[tx::kMonitor1];
        chip_cell(row, screen, th.text_muted, false, kItemHeight);
        std::string quality(tx[tx::kQualityLabel]);
        quality += ' ';
        quality += quality_name(tx, app.quality);
        chip_cell(row, quality, th.text_muted, false, kItemHeight);
        const bool save = app_button(row, th, tx[tx::kSave], Icon::Download, ButtonKind::Secondary,
                                     true, 0, kItemHeight)
                              .clicked;
        // The same label in both languages: it names keys.
        const bool keys = app_button(row, th, "Ctrl+Alt+Del", kNoIcon, ButtonKind::Secondary, true,
                                     0, kItemHeight)
                              .clicked;
        // Both buttons are drawn before either click is handled; each click queues the same notice
        // and does nothing else.
        for (bool clicked : {save, keys})
            if (clicked)
                app::push_toast_text(app.toasts, tx[tx::kNotAvailableYet], app::ToastKind::Info,
                                     now);
        if (app_button(row, th, tx[tx::kPullBack], Icon::Cross, ButtonKind::Danger, true, 0,
                       kItemHeight)
                .clicked)
            pull_back = true;
    });
    return pull_back;
}

void paint_ink_badge(const Painter& p, Vec2 c, Rgba color) {
    const Stroke s{1.275f, color};
    const Vec2 shield[] = {{c.x, c.y - 5.625f},  {c.x + 4.6875f, c.y - 3.75f},
                           {c.x + 4.6875f, c.y}, {c.x, c.y + 5.625f},
                           {c.x - 4.6875f, c.y}, {c.x - 4.6875f, c.y - 3.75f}};
    // The shield is a closed outline 9.375 wide and 11.25 high around c; the tick inside it is an
    // open line.
    p.polygon(shield, s);
    const Vec2 tick[] = {
        {c.x - 2.0625f, c.y}, {c.x - 0.5f, c.y + 1.5625f}, {c.x + 2.1875f, c.y - 1.5625f}};
    p.polyline(tick, s);
}

std::string shortest_decimal(float v) {
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // float, so 0.1f gives "0.1". Fixed notation needs 39 digits for the largest float and about
    // fifty characters for tiny ones, which fits the buffer. No terminator is written, hence the
    // length from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

float session_screen_height(const Ui& ui) {
    // With 600 available and a spacing of 8 this gives 600 - 54 = 546. Below 234 available the
    // minimum of 180 wins, and screen plus status row need more than the room.
    return std::max(ui.available_size().y - (8 + ui.spacing().y + 38), 180.0f);
}

std::string session_peer_name(std::string_view name, std::uint32_t id) {
    // Trimming only decides whether the name is blank; a name with other characters is returned
    // with its outer spaces intact.
    if (trim_unicode_space(name).empty()) return grouped_peer_id(id);
    return std::string(name);
}

Rect session_card(Ui& ui, const Theme& th, CardLook look, const std::function<void(Ui&)>& content) {
    // Measured before the frame opens, since the inner region is narrower. At 400 wide with a
    // margin of 8, the content gets a minimum of 384, which brings the card back to the full width
    // even when its content is small.
    const float width = ui.available_width();
    return frame(ui, card_style(th, look.margin, look.radius), [&](Ui& in) {
        in.set_min_size({width - 2 * look.margin, 0});
        content(in);
    });
}

}  // namespace tavro::ui
