#pragma once
// Headless frames of one page with synthetic input: the page drawn as the window draws it
// (scenes.h), every painter call recorded, so a test finds what was drawn by its text and
// clicks where it stands.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/session_pages/scenes.h"
#include "ui/art/theme.h"
#include "ui/host/offscreen.h"

namespace tavro::test {

class PageFrames {
  public:
    explicit PageFrames(float w = 1280, float h = 800, bool dark = true)
        : o(w, h), th(ui::make_theme(dark, false, nullptr, nullptr)) {
        o.tk.shape_log = &log;
        book.apply(o.tk, th);
    }

    // One frame of the app's page.
    void frame(app::App& app) {
        log.clear();
        draw_page(o, app, gui, th, draw_as);
    }
    // Frames until nothing moves (at most `n`).
    void settle(app::App& app, int n = 12) {
        for (int i = 0; i < n; ++i) {
            frame(app);
            if (i > 1 && !o.tk.repaint_wanted() && !o.tk.fonts.needs_build(1.0f) &&
                !o.input.pending())
                break;
        }
    }
    // A primary click at `p`, carried out over the next frames.
    void click(app::App& app, ui::Vec2 p) {
        o.move_to(p);
        frame(app);
        o.press(p);
        o.release(p);
        frame(app);
        frame(app);
    }

    // The first text shape that holds `part`, or none.
    const ui::Shape* text(std::string_view part) const {
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Text && s.text.find(part) != std::string::npos)
                return &s;
        return nullptr;
    }
    std::size_t count_text(std::string_view part) const {
        std::size_t n = 0;
        for (const ui::Shape& s : log)
            n += s.kind == ui::Shape::Kind::Text && s.text.find(part) != std::string::npos;
        return n;
    }
    bool shows(std::string_view part) const { return text(part) != nullptr; }
    // Where a text stands: the centre of its first row.
    ui::Vec2 at(std::string_view part) const {
        const ui::Shape* s = text(part);
        EXPECT_TRUE(s) << "no text holding \"" << part << "\"";
        if (!s) return {0, 0};
        return {s->points[0].x + 4, s->points[0].y + 6};
    }
    void click_text(app::App& app, std::string_view part) { click(app, at(part)); }

    ui::OffscreenUi o;
    ui::Theme th;
    std::optional<Page> draw_as;  // draw this page whatever the App's page is
    ui::StyleBook book;
    ui::ShapeLog log;
    FakeGui gui;
};

}  // namespace tavro::test
