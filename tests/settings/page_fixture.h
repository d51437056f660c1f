#pragma once
// The Settings page on headless frames: a real App (preview or with its network link
// captured, over a real store in a temporary home) drawn by the page into a region of
// an offscreen window, each frame after the core's per-frame logic, with its shapes
// recorded. Finders locate a row by its text, so a test clicks what a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "tests/app/fixture.h"
#include "ui/art/theme.h"
#include "ui/host/offscreen.h"
#include "ui/pages/settings.h"
#include "ui/toolkit/text_layout.h"

namespace tavro::test {

class SettingsPage : public AppTest {
  public:
    // Tall enough that the page never scrolls at the widths used.
    ui::OffscreenUi o{1300, 4400};
    ui::ShapeLog log;
    ui::StyleBook book;
    float width = 1164;  // the region the page router hands the page

    void SetUp() override {
        AppTest::SetUp();
        o.tk.shape_log = &log;
    }

    app::App& preview() {
        LaunchOptions opts;
        opts.demo = true;
        return make(opts);
    }
    app::App& real() { return make(); }

    ui::Theme theme() const { return ui::make_theme(app->dark, app->reduce, nullptr, nullptr); }

    // One frame: the core's logic, then the page, as the window frame runs them.
    void draw() {
        log.clear();
        o.frame([&](ui::Ui& root) {
            gui.time = o.time;
            app::app_logic(*app, gui);
            const ui::Theme th = theme();
            book.apply(o.tk, th);
            root.child_rect(
                ui::Rect{{0, 0}, {width, o.height()}}, ui::Layout::top_down(),
                [&](ui::Ui& region) { ui::settings_page(*app, gui, region, th, o.time); });
        });
    }
    void draw(int n) {
        for (int i = 0; i < n; ++i) draw();
    }
    // Frames until the layout has settled (rows centred by last frame's heights).
    void settle() {
        for (int i = 0; i < 30; ++i) {
            draw();
            if (!o.tk.repaint_wanted() && !o.tk.fonts.needs_build(1) && !o.input.pending()) return;
        }
    }

    std::vector<const ui::Shape*> texts() const {
        std::vector<const ui::Shape*> out;
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Text) out.push_back(&s);
        return out;
    }
    const ui::Shape* text(std::string_view t) const {
        for (const ui::Shape* s : texts())
            if (s->text == t) return s;
        return nullptr;
    }
    bool shows(std::string_view t) const { return text(t) != nullptr; }
    std::vector<std::string> drawn_texts() const {
        std::vector<std::string> out;
        for (const ui::Shape* s : texts()) out.push_back(s->text);
        return out;
    }

    // Where a text shape's rows lie.
    ui::Rect rect_of(const ui::Shape& s) {
        const ui::Galley g = ui::layout_rows(o.tk.fonts, s.text, s.font, s.fill);
        return ui::Rect::from_min_size(s.points[0], g.size());
    }
    // The switches, from their knobs: 42 x 24 with the knob 12 in from an end.
    std::vector<ui::Rect> switches() const {
        std::vector<ui::Rect> out;
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Disc && s.radius == 8.5f) {
                const ui::Vec2 c = s.points[0];
                out.push_back(ui::Rect{{c.x - 12, c.y - 12}, {c.x + 30, c.y + 12}});
            }
        return out;
    }
    ui::Vec2 centre_of(const ui::Shape& s) {
        const float w = ui::text_width(o.tk.fonts, s.text, s.font);
        return {s.points[0].x + w / 2, s.points[0].y + s.font.size * 0.6f};
    }
    // The knob of the switch in the row labelled `label`: the nearest below the label in
    // its card (right of the label).
    ui::Vec2 switch_of(std::string_view label) const {
        const ui::Shape* t = text(label);
        EXPECT_TRUE(t) << label;
        if (!t) return {-100, -100};
        const ui::Shape* best = nullptr;
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Disc && s.radius == 8.5f &&
                s.points[0].x > t->points[0].x && s.points[0].y > t->points[0].y - 4 &&
                s.points[0].y < t->points[0].y + 80 && (!best || s.points[0].y < best->points[0].y))
                best = &s;
        EXPECT_TRUE(best) << label;
        return best ? best->points[0] : ui::Vec2{-100, -100};
    }

    void click(ui::Vec2 p) {
        o.move_to(p);
        o.press(p);
        o.release(p);
        draw(4);
    }
    // Clicks the middle of the text `t` (a button, chip or segment label).
    void click_text(std::string_view t) {
        const ui::Shape* s = text(t);
        ASSERT_TRUE(s) << t;
        click(centre_of(*s));
    }
    void flip(std::string_view label) { click(switch_of(label)); }

    // The section cards in drawing order.
    std::vector<ui::Rect> cards() const {
        const ui::Theme th = theme();
        std::vector<ui::Rect> out;
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Rect && s.rounding == ui::Rounding::same(14) &&
                s.fill == th.surface && s.stroke.width == 1.0f)
                out.push_back(s.rect);
        return out;
    }
};

}  // namespace tavro::test
