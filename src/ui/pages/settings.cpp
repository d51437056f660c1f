// The Settings page: six section cards in two columns from 900 points of width (one
// column below), then the Advanced and About cards across the full width. The page
// keeps nothing of its own: the rows edit their App fields in the frame of the change,
// the core's save tick stores them, and the Advanced card's two requests are carried
// out right after it.
#include "ui/pages/settings.h"

#include <algorithm>

#include "platform/shell_open.h"
#include "platform/temp_dir.h"
#include "ui/pages/settings_cards.h"
#include "ui/toolkit/area.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace settings {

Rect section_card(Ui& ui, const Theme& th, float spacing_y, const std::function<void(Ui&)>& body) {
    const float w = ui.available_width();
    const FrameStyle style{th.surface, Stroke{1.0f, th.border}, Rounding::same(14),
                           Margin::same(kCardMargin), std::nullopt};
    return frame(ui, style, [&](Ui& in) {
        // The frame's stroke lies inside its edge, so content as wide as the room within
        // the margins makes the card exactly as wide as its column.
        in.set_min_size({std::max(w - 2 * kCardMargin, 0.0f), 0});
        in.set_spacing_y(spacing_y);
        body(in);
    });
}

void card_heading(Ui& ui, const Theme& th, Icon icon, std::string_view title) {
    ui.horizontal_centered(
        [&](Ui& row) { section_icon(row, static_cast<std::uint8_t>(icon), th, title); });
}

void planned_switch(Ui& ui, const Theme& th, const Texts& texts, bool live, std::size_t label,
                    std::size_t description, bool& value) {
    if (live) {
        bool changed = false;  // only the field matters
        toggle_row(ui, th, texts[label], texts[description], value, changed);
    } else {
        soon_row(ui, th, texts[tx::kSoon], texts[label], texts[description]);
    }
}

}  // namespace settings

namespace {

constexpr float kGap = 12;              // between cards and columns
constexpr float kTwoColumnsFrom = 900;  // available width

void draw_column(app::App& app, app::GuiPort& gui, Ui& col, const Theme& th, double now,
                 int index) {
    if (index == 0) {
        settings::settings_general(app, col, th);
        settings::settings_notifications(app, gui, col, th, now);
        settings::settings_security(app, col, th, now);
    } else {
        settings::settings_appearance(app, col, th);
        settings::settings_connection(app, col, th);
        settings::settings_privacy(app, col, th);
    }
}

void section_cards(app::App& app, app::GuiPort& gui, Ui& page, const Theme& th, double now) {
    const float w = page.available_width();
    if (w < kTwoColumnsFrom) {
        draw_column(app, gui, page, th, now, 0);
        draw_column(app, gui, page, th, now, 1);
        return;
    }
    const float c = (w - kGap) / 2;
    const Vec2 top{page.max_rect().min.x, page.cursor().y};
    const float bottom = std::max(page.max_rect().max.y, top.y);
    float widest = 0, tallest = 0;
    for (int i = 0; i < 2; ++i) {
        const float left = top.x + static_cast<float>(i) * (c + kGap);
        const Rect used = page.child_rect(Rect{{left, top.y}, {left + c, bottom}},
                                          Layout::top_down(), [&](Ui& col) {
                                              col.set_min_size({c, 0});
                                              draw_column(app, gui, col, th, now, i);
                                          });
        widest = std::max(widest, used.width());
        tallest = std::max(tallest, used.max.y - top.y);
    }
    page.allocate({std::max(w, kGap + 2 * widest), tallest});
}

// "Open log folder": the desktop's handler for the temporary directory, where the logs
// are. Nothing waits for it and a failure shows nothing.
void open_log_folder() {
    platform::shell_open(platform::temp_directory());
}

}  // namespace

void settings_page(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme, double now) {
    scroll_vertical(ui, "tavro_settings_scroll", [&](Ui& page) {
        page.set_spacing({kGap, kGap});
        section_cards(app, gui, page, theme, now);
        const settings::AdvancedAsks asks = settings::settings_advanced(app, page, theme);
        if (asks.restart) app::confirm_restart_service(app);
        if (asks.log_folder) open_log_folder();
        // Each card reads the language as it starts, so a switch shows below at once.
        const Texts& texts = texts_for(app.lang);
        settings::section_card(page, theme, 10, [&](Ui& body) {
            settings::about_section(body, theme, now, app, texts);
        });
        page.add_space(8);
    });
}

}  // namespace tavro::ui
