// Exact pictures of a few screens on the software rasteriser with a fixed-step clock:
// widgets in their states at night, icons and the mascot by day at two pixels a point.
// TAVRO_UPDATE_GOLDENS=1 writes the current pictures as the new goldens.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/ui/golden.h"
#include "ui/art/icons.h"
#include "ui/art/mascot.h"
#include "ui/art/theme.h"
#include "ui/host/offscreen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

using namespace tavro;
using namespace tavro::ui;

using test::check_golden;

// Draws screens offscreen, runs frames until the UI settles, then compares the rendered picture
// with a stored one. The draw callback runs once per frame, many times per test, so it must give
// the same widgets each time and keep its state in captured variables. Theme, size and background
// are fixed before the first frame, because any of them changes the pixels.
TEST(Golden, WidgetStatesAtNight) {
    const Theme th = make_theme(true, false, nullptr, nullptr);
    OffscreenUi o(560, 300);
    StyleBook styles;
    styles.apply(o.tk, th);
    o.clear_rgb = 0x0B1620;
    // Zero-based, so "Night" is the chosen segment.
    std::size_t seg = 1;
    bool on = true, off = false, changed = false;
    std::string empty, filled = "123 456 789";
    // Filled in by the callback during layout and read after the first settle, so it has to live
    // outside the callback.
    Rect hover_target;
    auto draw = [&](Ui& ui) {
        ui.set_spacing({10, 12});
        ui.add_space(4);
        ui.horizontal_centered([&](Ui& row) {
            row.add_space(4);
            app_button(row, th, "Reach out", Icon::Send, ButtonKind::Primary, true, 0, 44);
            hover_target =
                app_button(row, th, "Refresh", Icon::Refresh, ButtonKind::Secondary, true, 0, 32)
                    .rect;
            app_button(row, th, "Pull back", Icon::Cross, ButtonKind::Ghost, true, 0, 32);
            // The false disables this button, which puts the disabled look in the picture.
            app_button(row, th, "Delete", kNoIcon, ButtonKind::Danger, false, 0, 32);
        });
        ui.horizontal_centered([&](Ui& row) {
            row.add_space(4);
            const std::string_view labels[] = {"Day", "Night"};
            segmented_control(row, th, labels, seg);
            toggle_switch(row, th, on, changed);
            toggle_switch(row, th, off, changed);
            icon_button(row, th, Icon::Eye, "");
            option_chip(row, th, "Drop", static_cast<std::uint8_t>(Icon::Drop), true, std::nullopt);
        });
        ui.horizontal_centered([&](Ui& row) {
            row.add_space(4);
            // Empty text brings up the placeholder; the next field has text but is disabled by its
            // last argument.
            text_field(row, th, empty, "000 000 000", static_cast<std::uint8_t>(Icon::Link), true,
                       250, true);
            text_field(row, th, filled, "", kNoIcon, true, 250, false);
        });
        ui.horizontal_centered([&](Ui& row) {
            row.add_space(4);
            // The chips are painted at given coordinates rather than laid out, so the row reserves
            // their space first.
            const Rect r = row.allocate({520, 24});
            draw_status_chip(row.painter(), row.tk().fonts, r.min.x, r.center().y, "connected",
                             th.ok, true, 200);
            draw_status_chip(row.painter(), row.tk().fonts, r.min.x + 120, r.center().y,
                             "A long status that does not fit", th.warn, false, 150);
        });
    };
    // The first settle must come before the move, since the button has no position until it is
    // laid out.
    o.settle(draw);
    o.move_to(hover_target.center());
    // The hover fade lasts 0.14 s, about nine frames of 1/60 s, so 30 leaves room while still
    // catching an animation that never stops.
    EXPECT_LT(o.settle(draw), 30);  // the hover animation ends and asks for nothing more
    check_golden(o.render(), "widgets_night_1x.png");
}

TEST(Golden, IconsAndMascotByDayAtTwoPixelsAPoint) {
    const Theme th = make_theme(false, true, nullptr, nullptr);
    // 420 by 200 points at scale 2 gives a picture of 840 by 400 pixels.
    OffscreenUi o(420, 200, 2.0f);
    o.clear_rgb = 0xEAF5F6;
    auto draw = [&](Ui& ui) {
        const Painter p = ui.painter();
        // Fifteen icons a row, 26 points apart: icon 16 has its centre at (40, 40). Every third
        // one, from 0, takes the accent colour.
        for (std::uint8_t i = 0; i < kIconCount; ++i)
            paint_line_icon(i, p, 14.0f + (i % 15) * 26.0f, 14.0f + (i / 15) * 26.0f, 18,
                            i % 3 ? th.text : th.accent);
        // Seven 56-point squares at a step of 58 end at 408, inside the 420 width.
        for (std::uint8_t m = 0; m < 7; ++m)
            draw_mascot(p, Rect::from_min_size({4.0f + m * 58.0f, 96}, {56, 56}),
                        static_cast<MascotMood>(m), th.bg, th.text_muted, m == 6 ? 0.0 : 0.0);
        // At time 0 the wordmark's cursor is in its visible phase, so it belongs to the picture.
        draw_wordmark(p, ui.tk().fonts, th, 8, 180, 20, 0.0);
    };
    o.settle(draw);
    check_golden(o.render(), "icons_mascot_day_2x.png");
}
