// Widgets and painters: geometry read from the recording painter (stroke widths, radii,
// point counts), behaviour driven by synthetic input on offscreen frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "tests/ui/ui_print.h"
#include "ui/art/icons.h"
#include "ui/art/mascot.h"
#include "ui/art/silhouette.h"
#include "ui/art/theme.h"
#include "ui/host/offscreen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

const Theme kNight = make_theme(true, false, nullptr, nullptr);
const Theme kDay = make_theme(false, false, nullptr, nullptr);
const Theme kNightStill = make_theme(true, true, nullptr, nullptr);

std::vector<Shape> icon_shapes(std::uint8_t icon, float size, Rgba c = kWhite) {
    ShapeLog log;
    paint_line_icon(icon, Painter(&log), 100, 100, size, c);
    return log;
}

std::vector<const Shape*> of_kind(const ShapeLog& log, Shape::Kind k) {
    std::vector<const Shape*> out;
    for (const Shape& s : log)
        if (s.kind == k) out.push_back(&s);
    return out;
}

// An offscreen window whose frames record their shapes.
struct Bench {
    OffscreenUi o{600, 400};
    ShapeLog log;
    Bench() { o.tk.shape_log = &log; }
    void frame(const std::function<void(Ui&)>& fn) {
        log.clear();
        o.frame(fn);
    }
    void click(Vec2 p) {
        o.move_to(p);
        o.press(p);
        o.release(p);
    }
};

}  // namespace

TEST(Theme, TablesShadowsAndTheStyleOfEachTheme) {
    EXPECT_EQ(kNight.bg, rgb(0x0B1620));
    EXPECT_EQ(kDay.bg, rgb(0xEAF5F6));
    EXPECT_EQ(kNight.ok, rgb(0x39D353));
    EXPECT_EQ(kDay.danger, rgb(0xC9304F));
    EXPECT_EQ(kDay.primary_hover, rgb(0xFF9477));
    EXPECT_TRUE(kNightStill.reduce_motion);
    int a = 1, b = 2;
    EXPECT_EQ(make_theme(true, false, &a, &b).bg_gradient, &a);
    EXPECT_EQ(make_theme(false, false, &a, &b).bg_gradient, &b);
    EXPECT_EQ(theme_shadow(true).color, (Rgba{0, 0, 0, 110}));
    EXPECT_EQ(theme_shadow(false).color, (Rgba{0, 0, 0, 34}));
    EXPECT_EQ(theme_shadow(false).blur, 22.0f);

    const Visuals v = theme_visuals(kNight);
    EXPECT_EQ(v.hovered.fill, blend_color(rgb(0x1A3040), rgb(0xEAF2F4), 0.08f));
    EXPECT_EQ(v.active.bg_stroke.color, kNight.text_muted);
    EXPECT_EQ(v.selection_fill, at_alpha(kNight.accent, 70));

    // The first application (day) replaces the light style only; the dark one waits.
    OffscreenUi o(10, 10);
    StyleBook book;
    const ImGuiStyle dark_before = book.style(true);
    book.apply(o.tk, kDay);
    EXPECT_FALSE(book.preference_dark());
    EXPECT_EQ(book.style(false).WindowRounding, 12.0f);
    EXPECT_EQ(book.style(true).WindowRounding, dark_before.WindowRounding);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
    book.apply(o.tk, kNight);
    const ImVec4 hover = ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered];
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(hover), to_imgui(v.hovered.fill));
    EXPECT_EQ(o.tk.visuals.panel_fill, kNight.bg);
    // ImGui's own text edits take the theme's text edit margin (its buttons are ours).
    EXPECT_EQ(ImGui::GetStyle().FramePadding.x, v.text_edit_margin.left);
    EXPECT_EQ(ImGui::GetStyle().FramePadding.y, v.text_edit_margin.top);
    EXPECT_EQ(o.tk.visuals.thin_scroll_width, 5.0f);
    EXPECT_EQ(o.tk.visuals.combo_height, 300.0f);
}

TEST(Icons, StrokeWidthsRadiiAndPointCounts) {
    EXPECT_FLOAT_EQ(icon_stroke_width(24), 2.04f);
    EXPECT_FLOAT_EQ(icon_stroke_width(16), 1.36f);
    EXPECT_FLOAT_EQ(icon_stroke_width(14), 1.2f);
    auto shapes = icon_shapes(static_cast<std::uint8_t>(Icon::Image), 16);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].rounding, Rounding::same(2));  // round(2.5 x 16/24)
    EXPECT_EQ(shapes[0].stroke_kind, StrokeKind::Middle);
    EXPECT_FLOAT_EQ(shapes[0].stroke.width, 1.36f);
    EXPECT_EQ(icon_shapes(static_cast<std::uint8_t>(Icon::Monitor), 16)[0].rounding,
              Rounding::same(1));
    EXPECT_EQ(icon_shapes(static_cast<std::uint8_t>(Icon::Image), 24)[0].rounding,
              Rounding::same(3));
    // Centred and scaled: the Search circle at (10.5, 10.5) r 6.5 on a 48-point icon.
    shapes = icon_shapes(static_cast<std::uint8_t>(Icon::Search), 48);
    EXPECT_EQ(shapes[0].points[0], (Vec2{97, 97}));
    EXPECT_FLOAT_EQ(shapes[0].radius, 13);

    struct Count {
        Icon icon;
        std::vector<std::size_t> points;  // per shape
    };
    for (const Count& c :
         {Count{Icon::Database, {21, 2, 2, 21, 21}}, Count{Icon::History, {21, 3, 3}},
          Count{Icon::Refresh, {21, 3}}, Count{Icon::Drop, {23}}, Count{Icon::Eye, {17, 17, 1}},
          Count{Icon::EyeOff, {17, 17, 1, 2}}, Count{Icon::Moon, {73}},
          Count{Icon::Gear, {1, 1, 2, 2, 2, 2, 2, 2, 2, 2}},
          Count{Icon::PinFilled, {6, 6, 2, 2}}}) {
        shapes = icon_shapes(static_cast<std::uint8_t>(c.icon), 24);
        ASSERT_EQ(shapes.size(), c.points.size()) << static_cast<int>(c.icon);
        for (std::size_t i = 0; i < shapes.size(); ++i)
            EXPECT_EQ(shapes[i].points.size(), c.points[i]) << static_cast<int>(c.icon) << " " << i;
    }
    // PinFilled is Pin with a fill first.
    const auto pin = icon_shapes(static_cast<std::uint8_t>(Icon::Pin), 24);
    const auto filled = icon_shapes(static_cast<std::uint8_t>(Icon::PinFilled), 24);
    EXPECT_EQ(filled[0].kind, Shape::Kind::Fill);
    EXPECT_EQ(filled[1].points, pin[0].points);
    // Sun and Gear rays start at radius 7 (the first ray lies on +x).
    EXPECT_FLOAT_EQ(icon_shapes(static_cast<std::uint8_t>(Icon::Sun), 24)[1].points[0].x, 107);
    EXPECT_FLOAT_EQ(icon_shapes(static_cast<std::uint8_t>(Icon::Gear), 24)[2].points[0].x, 107);
    EXPECT_FLOAT_EQ(icon_shapes(static_cast<std::uint8_t>(Icon::Sun), 24)[1].points[1].x, 109.6f);
    // The arcs start and end where they should.
    shapes = icon_shapes(static_cast<std::uint8_t>(Icon::History), 24);
    EXPECT_NEAR(shapes[0].points[0].x, 100 + 18.4721f - 12, 1e-3);
    EXPECT_NEAR(shapes[0].points[0].y, 100 + 7.2977f - 12, 1e-3);
    shapes = icon_shapes(static_cast<std::uint8_t>(Icon::Refresh), 24);
    EXPECT_NEAR(shapes[0].points.back().x, 100 + 17.6569f - 12, 1e-3);
    // The crescent: A's samples 3..47, then B's 39 down to 12.
    const auto moon = moon_outline();
    ASSERT_EQ(moon.size(), 73u);
    const float k = 5.625f * 3.14159265f / 180;
    EXPECT_NEAR(moon[0].x, 11 + 8.5f * std::cos(3 * k), 1e-4);
    EXPECT_NEAR(moon[44].y, 12.5f + 8.5f * std::sin(47 * k), 1e-4);
    EXPECT_NEAR(moon[45].x, 16 + 7 * std::cos(39 * k), 1e-4);
    EXPECT_NEAR(moon[72].y, 8.5f + 7 * std::sin(12 * k), 1e-4);
    // Nothing for a transparent colour, no icon, or a size that is not positive.
    EXPECT_TRUE(icon_shapes(static_cast<std::uint8_t>(Icon::Gear), 24, kTransparent).empty());
    EXPECT_TRUE(icon_shapes(kNoIcon, 24).empty());
    EXPECT_TRUE(icon_shapes(44, 24).empty());
    EXPECT_TRUE(icon_shapes(0, -3).empty());
    for (std::uint8_t i = 0; i < kIconCount; ++i)
        EXPECT_FALSE(icon_shapes(i, 20).empty()) << int(i);
}

TEST(Buttons, SizesFontsAndRadiiByKind) {
    Bench b;
    Response big, not_big, sec_tall, icon_only, wide, nan_min;
    b.frame([&](Ui& ui) {
        big = app_button(ui, kNight, "Go", Icon::Send, ButtonKind::Primary, true, 0, 40);
        not_big = app_button(ui, kNight, "Go", Icon::Send, ButtonKind::Primary, true, 0, 39.9f);
        sec_tall = app_button(ui, kNight, "Go", Icon::Send, ButtonKind::Secondary, true, 0, 44);
        icon_only = app_button(ui, kNight, "", Icon::Copy, ButtonKind::Secondary, true, 0, 32);
        wide = app_button(ui, kNight, "Go", kNoIcon, ButtonKind::Ghost, true, 300, 32);
        nan_min = app_button(ui, kNight, "", Icon::Copy, ButtonKind::Danger, true, NAN, 32);
    });
    Fonts& f = b.o.tk.fonts;
    EXPECT_FLOAT_EQ(big.rect.width(), text_width(f, "Go", semibold(15)) + 20 + 8 + 52);
    EXPECT_FLOAT_EQ(not_big.rect.width(), text_width(f, "Go", semibold(13.5f)) + 16 + 8 + 28);
    EXPECT_FLOAT_EQ(sec_tall.rect.width(), text_width(f, "Go", semibold(13)) + 16 + 8 + 28);
    EXPECT_FLOAT_EQ(icon_only.rect.width(), 16 + 28);  // no gap without a label
    EXPECT_FLOAT_EQ(wide.rect.width(), 300);
    EXPECT_FLOAT_EQ(nan_min.rect.width(), 44);
    const auto rects = of_kind(b.log, Shape::Kind::Rect);
    EXPECT_EQ(rects[0]->rounding, Rounding::same(14));
    EXPECT_EQ(rects[1]->rounding, Rounding::same(9));
    EXPECT_EQ(rects[2]->rounding, Rounding::same(9));
    const auto texts = of_kind(b.log, Shape::Kind::Text);
    EXPECT_EQ(texts[0]->font, semibold(15));
    EXPECT_EQ(texts[1]->font, semibold(13.5f));
    EXPECT_EQ(texts[2]->font, semibold(13));
    // The icon of an icon-only button sits in the middle: the first polyline of Copy
    // is the rect (8.5,8.5)-(20,20) around the icon's centre.
    const auto icon_rects = of_kind(b.log, Shape::Kind::Rect);
    const Shape* copy_rect = icon_rects[4];
    EXPECT_NEAR(copy_rect->rect.min.x - icon_only.rect.center().x, (8.5f - 12) * 16 / 24, 1e-3);
}

TEST(Buttons, ColoursByStateAndKind) {
    Bench b;
    Rect r[4];
    auto draw = [&](Ui& ui) {
        const ButtonKind kinds[] = {ButtonKind::Primary, ButtonKind::Secondary, ButtonKind::Ghost,
                                    ButtonKind::Danger};
        for (int i = 0; i < 4; ++i)
            r[i] = app_button(ui, kNightStill, "x", kNoIcon, kinds[i], true, 0, 32).rect;
    };
    b.frame(draw);
    auto rect_fill = [&](int i) { return of_kind(b.log, Shape::Kind::Rect)[i]->fill; };
    EXPECT_EQ(rect_fill(0), kNight.primary);
    EXPECT_EQ(rect_fill(1), blend_color(kNight.raised, kNight.text, 0.05f));
    EXPECT_EQ(rect_fill(2), kTransparent);  // a Ghost at rest draws no background
    EXPECT_EQ(rect_fill(3), kNight.danger);
    // Hover (reduced motion: at once) and press on the Ghost button.
    b.o.move_to(r[2].center());
    b.frame(draw);
    b.frame(draw);
    EXPECT_EQ(rect_fill(2), at_alpha(kNight.text, 18));
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Text)[2]->fill, kNight.text);
    b.o.move_to(r[0].center());
    b.o.press(r[0].center());
    b.frame(draw);
    b.frame(draw);
    EXPECT_EQ(rect_fill(0), blend_color(kNight.primary_hover, kBlack, 0.1f));
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Rect)[0]->rect.min.y, r[0].min.y + 1);  // pressed
    // Disabled: the same fill, border and text for Primary, Secondary and Danger.
    b.frame([&](Ui& ui) {
        for (ButtonKind k :
             {ButtonKind::Primary, ButtonKind::Secondary, ButtonKind::Danger, ButtonKind::Ghost})
            app_button(ui, kNight, "x", kNoIcon, k, false, 0, 32);
    });
    const auto rects = of_kind(b.log, Shape::Kind::Rect);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rects[i]->fill, at_alpha(kNight.raised, 200));
        EXPECT_EQ(rects[i]->stroke.color, at_alpha(kNight.border, 160));
        EXPECT_EQ(of_kind(b.log, Shape::Kind::Text)[i]->fill, at_alpha(kNight.text_muted, 130));
    }
    EXPECT_EQ(rects[3]->fill, kTransparent);
}

TEST(Buttons, ClicksKeyboardFocusAndHoverAnimation) {
    Bench b;
    int clicks = 0, disabled_clicks = 0;
    Response first, second;
    auto draw = [&](Ui& ui) {
        first = app_button(ui, kNight, "a", kNoIcon, ButtonKind::Secondary, true, 0, 32);
        if (first.clicked) ++clicks;
        second = app_button(ui, kNight, "b", kNoIcon, ButtonKind::Primary, false, 0, 32);
        if (second.clicked) ++disabled_clicks;
    };
    b.frame(draw);
    b.click(first.rect.center());
    b.click(second.rect.center());
    for (int i = 0; i < 6; ++i) b.frame(draw);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(disabled_clicks, 0);
    // Hover fades in over 0.14 s: part way after one 1/60 s frame.
    b.o.move_to(first.rect.center());
    b.frame(draw);
    b.frame(draw);
    const Rgba partial = of_kind(b.log, Shape::Kind::Rect)[0]->fill;
    EXPECT_NE(partial, blend_color(kNight.raised, kNight.text, 0.05f));
    EXPECT_NE(partial, blend_color(kNight.raised, kNight.text, 0.12f));
    EXPECT_TRUE(b.o.tk.repaint_wanted());
    for (int i = 0; i < 12; ++i) b.frame(draw);
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Rect)[0]->fill,
              blend_color(kNight.raised, kNight.text, 0.12f));
    EXPECT_EQ(b.o.tk.cursor(), Cursor::PointingHand);
    // Tab focuses the enabled button (the disabled one takes no focus); Enter clicks.
    b.o.move_to({590, 390});
    b.o.tap_key(Key::Tab);
    b.frame(draw);
    b.frame(draw);
    EXPECT_TRUE(first.has_focus);
    const auto rects = of_kind(b.log, Shape::Kind::Rect);
    ASSERT_GE(rects.size(), 3u);
    const Shape& ring = *rects[1];
    EXPECT_EQ(ring.stroke.width, 2.0f);
    EXPECT_EQ(ring.stroke_kind, StrokeKind::Outside);
    EXPECT_EQ(ring.rect, first.rect.expand(2));
    EXPECT_EQ(ring.rounding, Rounding::same(11));
    b.o.tap_key(Key::Enter);
    b.frame(draw);
    b.frame(draw);
    EXPECT_EQ(clicks, 2);
}

TEST(Buttons, ChipsIconButtonWordmarkAndHelpers) {
    Bench b;
    Response ib;
    b.frame([&](Ui& ui) {
        draw_status_chip(ui.painter(), ui.tk().fonts, 10, 50, "", kNight.ok, false, 100);
        draw_status_chip(ui.painter(), ui.tk().fonts, 10, 80, "", kNight.ok, true, 100);
        separator_line(ui, kNight.border);
        ib = icon_button(ui, kNight, Icon::Eye, "Show");
    });
    auto rects = of_kind(b.log, Shape::Kind::Rect);
    EXPECT_EQ(rects[0]->rect, (Rect{{10, 40}, {28, 60}}));  // 18 wide without text
    EXPECT_EQ(rects[1]->rect, (Rect{{10, 70}, {40, 90}}));  // 30 with a dot
    EXPECT_EQ(rects[1]->fill, at_alpha(kNight.ok, 34));
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Disc)[0]->points[0], (Vec2{21, 80}));
    EXPECT_EQ(rects[2]->rect.height(), 1.0f);
    EXPECT_EQ(rects[2]->rect.width(), 600.0f);
    EXPECT_EQ(rects[2]->fill, at_alpha(kNight.border, 200));
    EXPECT_EQ(ib.rect.size(), (Vec2{34, 34}));
    EXPECT_EQ(rects[3]->rounding, Rounding::same(10));
    // The wordmark: cursor 0.55 s wide at 0.12 s after the text; hidden at t = 0.5,
    // shown at 0.2 and always with reduced motion.
    for (auto [t, theme, shown] :
         {std::tuple{0.0, kNight, true}, std::tuple{0.2, kNight, true},
          std::tuple{0.5, kNight, false}, std::tuple{0.5, kNightStill, true}}) {
        ShapeLog log;
        draw_wordmark(Painter(&log), b.o.tk.fonts, theme, 10, 20, 24, t);
        ASSERT_EQ(log.size(), shown ? 2u : 1u) << t;
        if (!shown) continue;
        const float w = text_width(b.o.tk.fonts, "tavro", proportional(24));
        EXPECT_NEAR(log[1].rect.min.x, 10 + w + 2.88f, 1e-4);
        EXPECT_NEAR(log[1].rect.width(), 13.2f, 1e-4);
        EXPECT_NEAR(log[1].rect.height(), 22.8f, 1e-4);
        EXPECT_EQ(log[1].fill, kNight.ok);
    }
}

TEST(Mascot, MoodsStillFramesBlinkAndSmallFigures) {
    const Rect r{{0, 0}, {100, 100}};
    auto shapes = [&](MascotMood m, double t, Rect rect) {
        ShapeLog log;
        draw_mascot(Painter(&log), rect, m, kNight.bg, kNight.text_muted, t);
        return log;
    };
    // A still figure is the same every time; the head is a 40-point polygon at the
    // centre (no sway at t = 0).
    const auto still = shapes(MascotMood::Idle, 0, r);
    EXPECT_EQ(still.size(), shapes(MascotMood::Idle, 0, r).size());
    const auto fills = of_kind(still, Shape::Kind::Fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0]->points.size(), 40u);
    EXPECT_NEAR(fills[0]->points[0].x, 50 + 30, 1e-3);
    EXPECT_EQ(fills[1]->points.size(), 24u);
    EXPECT_EQ(fills[1]->fill, at_alpha(kWhite, 30));
    // Blinking at 3.9 s: both eyes are lines, no brows (Watching has brows otherwise).
    auto lines = of_kind(shapes(MascotMood::Watching, 3.9, r), Shape::Kind::Line);
    EXPECT_EQ(lines.size(), 3u);  // two eyes and the flat mouth
    lines = of_kind(shapes(MascotMood::Watching, 1.0, r), Shape::Kind::Line);
    EXPECT_EQ(lines.size(), 3u);  // two brows and the mouth
    // Idle at D = 60: two short arms of 9 points; at 60.01 four arms.
    auto arm_discs = [&](float d) {
        return of_kind(shapes(MascotMood::Idle, 0, {{0, 0}, {d, d}}), Shape::Kind::Disc).size();
    };
    EXPECT_LT(arm_discs(60), arm_discs(60.01f) / 2 + 10);
    // Reaching goes 0.92 D to the right of the centre, beyond the rectangle.
    float max_x = 0;
    for (const Shape& s : shapes(MascotMood::Reaching, 0, r))
        for (Vec2 p : s.points) max_x = std::max(max_x, p.x + s.radius);
    EXPECT_NEAR(max_x, 50 + 92, 3.0f);
    // Tiny figures keep their minimum strokes and radii.
    const auto tiny = shapes(MascotMood::Alert, 0, {{0, 0}, {4, 4}});
    for (const Shape& s : tiny) {
        if (s.kind == Shape::Kind::Line || s.kind == Shape::Kind::Polyline) {
            EXPECT_GE(s.stroke.width, 1.0f);
        }
    }
    // The Alert body is faded towards the background.
    EXPECT_EQ(of_kind(shapes(MascotMood::Alert, 0, r), Shape::Kind::Fill)[0]->fill,
              blend_color(rgb(0xFF7A59), kNight.bg, 0.22f));
}

TEST(Mascot, InkTrails) {
    const Rgba ink = rgb(0x3366CC);
    auto trail = [&](std::vector<Vec2> pts, float w, bool dotted) {
        ShapeLog log;
        ink_trail(Painter(&log), pts, w, ink, dotted);
        return log;
    };
    // Shorter than half a point: one disc and, solid, the end dot on the same point.
    auto log = trail({{5, 5}, {5.2f, 5}}, 4, false);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].points[0], (Vec2{5, 5}));
    EXPECT_FLOAT_EQ(log[0].radius, 2);
    EXPECT_FLOAT_EQ(log[1].radius, 0.26f * 4);
    // 0 to 20 with steps of 1.8 (0.45 x 4): 12 samples, the last one a quarter width.
    log = trail({{0, 0}, {10, 0}, {10, 0}, {20, 0}}, 4, false);
    std::size_t dots = 0, highlights = 0;
    for (const Shape& s : log) {
        dots += s.fill == ink;
        highlights += s.fill == blend_color(ink, kWhite, 0.45f);
    }
    EXPECT_EQ(dots, 12u + 1);
    EXPECT_EQ(highlights, 2u);  // samples 2 and 7
    EXPECT_EQ(log.back().points[0].x, 19.8f);
    // Dotted: runs of six, gaps of six, no end dot.
    log = trail({{0, 0}, {100, 0}}, 2, true);
    for (const Shape& s : log) {
        if (s.fill != ink) continue;
        const int k = static_cast<int>(std::lround(s.points[0].x));
        EXPECT_EQ((k / 6) % 2, 0) << k;
    }
}

TEST(Silhouette, OutlinesMaskAndInkBurstFrames) {
    EXPECT_EQ(mascot_head_outline().size(), 29u);
    const auto eyes = mascot_eye_outlines();
    ASSERT_EQ(eyes.size(), 2u);
    EXPECT_EQ(eyes[0].size(), 24u);
    EXPECT_EQ(eyes[0][0], (Vec2{28.2f, 23}));
    std::vector<std::size_t> arm_points;
    for (const auto& a : mascot_arm_outlines()) arm_points.push_back(a.size());
    EXPECT_EQ(arm_points, (std::vector<std::size_t>{29, 15, 2, 29, 15}));
    const auto mask = rasterize_mascot_mask(64);
    auto at = [&](int x, int y) { return mask[static_cast<std::size_t>(y) * 64 + x]; };
    EXPECT_EQ(at(32, 12), 255);  // the head
    EXPECT_EQ(at(24, 23), 0);    // an eye hole
    EXPECT_EQ(at(2, 2), 0);
    EXPECT_EQ(at(31, 50), 255);  // the middle arm
    int partial = 0;
    for (std::uint8_t v : mask) partial += v > 0 && v < 255;
    EXPECT_GT(partial, 50);  // anti-aliased edges
    EXPECT_EQ(rasterize_mascot_mask(0).size(), 0u);

    // The core starts a burst (its taps and drops are tested there); a few drops here.
    InkBurst a;
    for (int i = 0; i < 5; ++i) a.particles.push_back({40, 700, 300.0f * i, -200, 5.0f + i});
    MascotTaps m;
    // Frames: a long pause advances at most 0.1 s; fading from 1.4 s; gone at 2.2 s.
    m.burst = a;
    m.burst_last = 0;
    EXPECT_EQ(step_ink_burst(m, 5.0, false), 215);
    EXPECT_FLOAT_EQ(m.burst->age, 0.1f);
    double t = 5.0;
    while (m.burst && m.burst->age < 1.79f) step_ink_burst(m, t += 0.1, false);
    ASSERT_TRUE(m.burst);
    EXPECT_NEAR(*step_ink_burst(m, t += 0.0, false), 215 * 0.5, 3);
    while (m.burst) step_ink_burst(m, t += 0.1, false);
    EXPECT_GE(t, 5.0 + 2.0);
    m.burst = a;
    EXPECT_FALSE(step_ink_burst(m, t + 0.01, true));  // reduced motion removes it at once
    EXPECT_FALSE(m.burst);
}

TEST(Form, SegmentedControl) {
    Bench b;
    std::size_t sel = 0;
    bool changed = false;
    Rect two, four;
    const std::string_view labels[] = {"Day", "Night"};
    const std::string_view quad[] = {"A", "B", "C", "D"};
    auto draw = [&](const Theme& th) {
        return [&, th](Ui& ui) {
            two = ui.horizontal([&](Ui& u) { changed = segmented_control(u, th, labels, sel); });
            four = ui.horizontal([&](Ui& u) {
                std::size_t s = 3;
                segmented_control(u, th, quad, s);
            });
        };
    };
    b.frame(draw(kNight));
    EXPECT_EQ(two.width(), 192.0f);
    EXPECT_EQ(four.width(), 376.0f);
    const Vec2 night{two.min.x + 4 + 92 + 46, two.center().y};
    b.click(night);
    int changes = 0;
    for (int i = 0; i < 3; ++i) {
        b.frame(draw(kNight));
        changes += changed;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sel, 1u);
    // The pill slides over 0.16 s: a quarter of the way after 0.04 s.
    const float pill_start = two.min.x + 4;
    b.o.step = 0.04;
    b.frame(draw(kNight));
    const auto pill = [&] { return of_kind(b.log, Shape::Kind::Rect)[1]->rect.min.x; };
    EXPECT_GT(pill(), pill_start);
    EXPECT_LT(pill(), pill_start + 92);
    for (int i = 0; i < 5; ++i) b.frame(draw(kNight));
    EXPECT_EQ(pill(), pill_start + 92);
    // Clicking the chosen segment changes nothing; with reduced motion the pill jumps.
    b.click(night);
    changes = 0;
    for (int i = 0; i < 3; ++i) {
        b.frame(draw(kNight));
        changes += changed;
    }
    EXPECT_EQ(changes, 0);
    sel = 0;
    b.frame(draw(kNightStill));
    EXPECT_EQ(pill(), pill_start);
}

TEST(Form, TextFieldsEditFocusAndKeepTextOnEscape) {
    Bench b;
    std::string id, chat = "hi", locked = "fixed";
    Response a, c, d;
    Rect narrow;
    auto draw = [&](Ui& ui) {
        a = text_field(ui, kNight, id, "000 000 000", static_cast<std::uint8_t>(Icon::Link), true,
                       200, true);
        c = text_field(ui, kNight, chat, "", kNoIcon, false, std::nullopt, true);
        d = text_field(ui, kNight, locked, "", kNoIcon, false, 200, false);
        std::string tiny;
        narrow = text_field(ui, kNight, tiny, "", kNoIcon, true, 40, true).rect;
    };
    b.frame(draw);
    EXPECT_EQ(narrow.size(), (Vec2{60, 38}));  // at least 60 wide
    EXPECT_EQ(c.rect.width(), 600.0f);
    const auto icon = of_kind(b.log, Shape::Kind::Polyline);
    ASSERT_FALSE(icon.empty());
    // Typing into a clicked field.
    b.click({a.rect.min.x + 36 + 20, a.rect.center().y});  // the edit, right of the icon
    b.frame(draw);
    b.o.type("12");
    for (int i = 0; i < 3; ++i) b.frame(draw);
    EXPECT_EQ(id, "12");
    EXPECT_TRUE(a.has_focus);
    EXPECT_TRUE(b.o.tk.text_input_rect.has_value());
    auto field_strokes = [&] {
        std::vector<float> w;
        for (const Shape* s : of_kind(b.log, Shape::Kind::Rect)) w.push_back(s->stroke.width);
        return w;
    };
    EXPECT_EQ(field_strokes()[0], 1.5f);  // focused: the thicker stroke at once
    // Tab moves to the next field; Escape leaves it, the text stays.
    b.o.tap_key(Key::Tab);
    for (int i = 0; i < 3; ++i) b.frame(draw);
    EXPECT_FALSE(a.has_focus);
    EXPECT_TRUE(c.has_focus);
    b.o.tap_key(Key::End);  // focus by keyboard selects the whole text, as usual
    b.frame(draw);
    b.o.type("!");
    b.frame(draw);
    b.o.tap_key(Key::Escape);
    for (int i = 0; i < 3; ++i) b.frame(draw);
    EXPECT_FALSE(c.has_focus);
    EXPECT_EQ(chat, "hi!");
    EXPECT_FALSE(b.o.tk.text_input_rect.has_value());
    // A disabled field ignores clicks and typing and shows the faded fill.
    b.click(d.rect.center());
    b.frame(draw);
    b.o.type("x");
    for (int i = 0; i < 3; ++i) b.frame(draw);
    EXPECT_EQ(locked, "fixed");
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Rect)[2]->fill, scaled(kNight.raised, 120));
    // Enter submits: focus lost in the frame that holds the Enter press.
    bool submitted = false;
    auto submit = [&](Ui& ui) {
        draw(ui);
        submitted |= c.lost_focus && ui.tk().input().key_pressed(Key::Enter);
    };
    b.click(c.rect.center());
    b.frame(submit);
    b.o.tap_key(Key::Enter);
    for (int i = 0; i < 3; ++i) b.frame(submit);
    EXPECT_TRUE(submitted);
}

TEST(Form, OptionChipWidths) {
    Bench b;
    Response plain, full;
    bool sel = false;
    auto draw = [&](Ui& ui) {
        plain = option_chip(ui, kNight, "Drop", kNoIcon, false, std::nullopt);
        full = option_chip(ui, kNight, "Drop", static_cast<std::uint8_t>(Icon::Drop), sel,
                           std::string_view("view only"));
    };
    b.frame(draw);
    Fonts& f = b.o.tk.fonts;
    const float l = text_width(f, "Drop", proportional(13));
    EXPECT_FLOAT_EQ(plain.rect.width(), l + 26);
    EXPECT_FLOAT_EQ(full.rect.width(),
                    l + text_width(f, "view only", proportional(11.5f)) + 14 + 22 + 26);
    EXPECT_EQ(plain.rect.height(), 30.0f);
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Rect)[0]->rounding, Rounding::same(15));
    // Selected: semibold label, same width (measured with the regular face).
    sel = true;
    for (int i = 0; i < 12; ++i) b.frame(draw);
    EXPECT_FLOAT_EQ(full.rect.width(),
                    l + text_width(f, "view only", proportional(11.5f)) + 14 + 22 + 26);
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Text)[1]->font, semibold(13));
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Rect)[1]->fill, kNight.raised);
}

TEST(SettingsRows, SwitchSlidesAndSoonRowsStayOff) {
    Bench b;
    bool value = false, changed = false;
    Response sw;
    auto draw = [&](const Theme& th) {
        return [&, th](Ui& ui) { sw = toggle_switch(ui, th, value, changed); };
    };
    b.frame(draw(kNight));
    EXPECT_EQ(sw.rect.size(), (Vec2{42, 24}));
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Rect).size(), 1u);  // off: no on-track (t = 0)
    b.click(sw.rect.center());
    for (int i = 0; i < 3; ++i) b.frame(draw(kNight));
    EXPECT_TRUE(value);
    EXPECT_TRUE(changed);
    // Halfway the knob is not yet white; it turns white past 0.5.
    auto knob = [&] { return of_kind(b.log, Shape::Kind::Disc).back(); };
    for (int i = 0; i < 20; ++i) {
        b.frame(draw(kNight));
        const float x = knob()->points[0].x - sw.rect.min.x;
        const float t = (x - 12) / 18;
        EXPECT_EQ(knob()->fill == kWhite, t > 0.5f) << t;
    }
    EXPECT_EQ(knob()->points[0].x, sw.rect.max.x - 12);
    // The off-overlay is fully transparent when on.
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Rect)[1]->fill, (Rgba{0, 0, 0, 0}));
    // Clicked again at once: it reverses from where it was.
    b.click(sw.rect.center());
    b.frame(draw(kNight));
    b.frame(draw(kNight));
    b.click(sw.rect.center());
    for (int i = 0; i < 3; ++i) b.frame(draw(kNight));
    EXPECT_TRUE(value);
    EXPECT_GT(knob()->points[0].x, sw.rect.min.x + 12);
    EXPECT_LT(knob()->points[0].x, sw.rect.max.x - 12);
    // Reduced motion: fully on at once.
    value = false;
    b.frame(draw(kNightStill));
    EXPECT_EQ(knob()->points[0].x, sw.rect.min.x + 12);

    // A soon row: faded, and neither a click nor Space turns it on.
    Rect row;
    auto soon = [&](Ui& ui) {
        row = ui.scope([&](Ui& s) { soon_row(s, kNight, "soon", "Known IDs only", "desc"); });
    };
    for (int i = 0; i < 2; ++i) b.frame(soon);
    const Vec2 switch_at{row.max.x - 21, row.center().y};
    b.click(switch_at);
    b.o.tap_key(Key::Tab);
    b.o.tap_key(Key::Space);
    for (int i = 0; i < 4; ++i) b.frame(soon);
    const auto texts = of_kind(b.log, Shape::Kind::Text);
    EXPECT_EQ(texts[0]->text, "Known IDs only \xC2\xB7 soon");
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Disc).back()->points[0].x, row.max.x - 42 + 12);
}

TEST(SettingsRows, ScaleSliderAndDisabledChoices) {
    Bench b;
    float scale = 1.07f;
    bool changed = false;
    Rect area;
    auto draw = [&](Ui& ui) {
        area = ui.scope([&](Ui& s) { changed |= scale_slider(s, kNight, texts_en(), scale); });
    };
    b.o.step = 0.05;
    for (int i = 0; i < 2; ++i) b.frame(draw);
    bool found = false;
    for (const Shape* s : of_kind(b.log, Shape::Kind::Text)) found |= s->text == "%107";
    EXPECT_TRUE(found);
    EXPECT_FALSE(changed);
    // Dragged to the ends: exactly 0.9 and 1.3; in between it snaps to fives.
    const float y = area.max.y - 11;
    b.o.move_to({area.min.x + 20, y});
    b.o.press({area.min.x + 20, y});
    b.frame(draw);
    b.o.move_to({area.min.x - 50, y});
    for (int i = 0; i < 2; ++i) b.frame(draw);
    EXPECT_FLOAT_EQ(scale, 0.9f);
    b.o.move_to({area.max.x + 50, y});
    for (int i = 0; i < 2; ++i) b.frame(draw);
    EXPECT_FLOAT_EQ(scale, 1.3f);
    b.o.move_to({area.min.x + (area.width() - 20) * 0.52f, y});
    for (int i = 0; i < 2; ++i) b.frame(draw);
    const float pct = scale * 100;
    EXPECT_NEAR(std::fmod(pct + 0.01f, 5.0f), 0.01f, 0.02f) << pct;
    b.o.release({0, 0});
    b.frame(draw);
    EXPECT_TRUE(changed);

    // Read-only rows show their first segment whatever the setting holds.
    b.frame([&](Ui& ui) { quality_row_disabled(ui, kNight, texts_en()); });
    const auto rects = of_kind(b.log, Shape::Kind::Rect);
    ASSERT_GE(rects.size(), 2u);
    EXPECT_EQ(rects[1]->rect.min.x, rects[0]->rect.min.x + 4);
    EXPECT_EQ(of_kind(b.log, Shape::Kind::Text)[0]->text, "Quality \xC2\xB7 soon");
}
