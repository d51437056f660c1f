// The toolkit layer: colours, text rows, the painter, animations, input batching and
// translation, focus, and layout regions, on offscreen frames with a fixed-step clock.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "common/text.h"
#include "tests/ui/ui_print.h"
#include "ui/host/input_sdl.h"
#include "ui/host/offscreen.h"
#include "ui/toolkit/anim.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/color.h"
#include "ui/toolkit/input_feed.h"
#include "ui/toolkit/painter.h"
#include "ui/toolkit/text_layout.h"
#include "ui/toolkit/ui.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

// Fonts of an offscreen window, built.
struct Fonts1 {
    OffscreenUi o{200, 100};
    Fonts1() {
        o.frame([](Ui&) {});
    }
};

}  // namespace

TEST(Color, PremultipliedAlphaBlendAndStraightConversion) {
    EXPECT_EQ(at_alpha(rgb(0xFF7A59), 150), (Rgba{150, 72, 52, 150}));
    EXPECT_EQ(at_alpha(rgb(0xFFFFFF), 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(scaled(rgb(0x1A3040), 120), (Rgba{12, 23, 30, 120}));
    const Rgba a = rgb(0x1A3040), b = rgb(0xEAF2F4);
    EXPECT_EQ(blend_color(a, b, -1), a);
    EXPECT_EQ(blend_color(a, b, 2), b);
    EXPECT_EQ(blend_color(a, b, NAN), a);
    // 92 % of the raised colour and 8 % of the text colour, halves away from zero.
    EXPECT_EQ(blend_color(a, b, 0.08f), (Rgba{43, 64, 78, 255}));
    EXPECT_EQ(blend_color(kTransparent, Rgba{0, 0, 0, 0}, 0.5f), kTransparent);
    // A translucent result is premultiplied again.
    EXPECT_EQ(blend_color(Rgba{200, 0, 0, 200}, Rgba{0, 0, 0, 0}, 0.5f), (Rgba{39, 0, 0, 100}));
    // Straight for ImGui: 150,72,52 at 150 is 255,122,88 at 150 (89 does not survive
    // premultiplication at this alpha); opacity scales alpha.
    EXPECT_EQ(to_imgui(at_alpha(rgb(0xFF7A59), 150)), IM_COL32(255, 122, 88, 150));
    EXPECT_EQ(to_imgui(rgb(0x102030), 0.5f), IM_COL32(0x10, 0x20, 0x30, 128));
    EXPECT_EQ(to_imgui(rgb(0x102030), 0.0f), 0u);
    EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
    EXPECT_EQ(ease_out_cubic(-1), 0.0f);
    EXPECT_EQ(ease_out_cubic(3), 1.0f);
}

TEST(TextLayout, OneLineCutsAtCodePointsWithAnEllipsis) {
    Fonts1 f;
    Fonts& fonts = f.o.tk.fonts;
    const FontId font = proportional(13.5f);
    const std::string long_text = "Çalışma odasındaki bilgisayar";
    const float full = text_width(fonts, long_text, font);
    ASSERT_GT(full, 100);
    Galley g = layout_one_line(fonts, long_text, font, kWhite, full);
    EXPECT_EQ(g.text(), long_text);
    EXPECT_FALSE(g.elided);
    g = layout_one_line(fonts, long_text, font, kWhite, 80);
    ASSERT_EQ(g.rows.size(), 1u);
    EXPECT_TRUE(g.elided);
    EXPECT_LE(g.width(), 80.0f);
    EXPECT_TRUE(g.text().ends_with("\xE2\x80\xA6"));
    EXPECT_TRUE(is_valid_utf8(g.text()));
    // Breaking inside the word: at 40 points some letters stay; at 0, NaN or below,
    // the row is 8 wide and only the ellipsis is left.
    g = layout_one_line(fonts, long_text, font, kWhite, 40);
    EXPECT_GT(g.text().size(), 3u);
    EXPECT_LE(g.width(), 40.0f);
    for (float w : {0.0f, NAN, -5.0f}) {
        g = layout_one_line(fonts, long_text, font, kWhite, w);
        EXPECT_EQ(g.text(), "\xE2\x80\xA6") << w;
    }
    // A line break ends the row; the rest does not fit, so it is marked.
    g = layout_one_line(fonts, "ab\ncd", font, kWhite, 500);
    EXPECT_EQ(g.text(), "ab\xE2\x80\xA6");
    // Malformed bytes are drawn as U+FFFD, never cut in half.
    g = layout_rows(fonts,
                    "a\xFF"
                    "b",
                    font, kWhite);
    EXPECT_EQ(g.text(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(TextLayout, WrappedLabelsBreakAtBlanksElseAnywhere) {
    Fonts1 f;
    Fonts& fonts = f.o.tk.fonts;
    const FontId font = proportional(12.0f);
    Galley g = layout_wrapped(fonts, "one two three four", font, kWhite,
                              text_width(fonts, "one two", font) + 1);
    ASSERT_EQ(g.rows.size(), 3u);
    EXPECT_EQ(g.rows[0].text, "one two");
    EXPECT_EQ(g.rows[1].text, "three");  // the blank at the break is dropped
    EXPECT_EQ(g.rows[2].text, "four");
    EXPECT_FLOAT_EQ(g.size().y, 36.0f);
    g = layout_wrapped(fonts, "ğğğğğğğğğğ", font, kWhite, text_width(fonts, "ğğğ", font) + 0.5f);
    ASSERT_EQ(g.rows.size(), 4u);
    EXPECT_EQ(g.rows[0].text, "ğğğ");
    EXPECT_EQ(g.rows[3].text, "ğ");
    g = layout_wrapped(fonts, "a\n\nb", font, kWhite, 200);
    EXPECT_EQ(g.rows.size(), 3u);
    // The sum of advances is the width.
    EXPECT_NEAR(text_width(fonts, "ab", font),
                text_width(fonts, "a", font) + text_width(fonts, "b", font), 1e-4);
}

TEST(Painter, RecordsCallsAndDrawsNothingInvisible) {
    ShapeLog log;
    const Painter p(&log);
    p.line({0, 0}, {4, 4}, {2, kWhite});
    p.rect({{0, 0}, {10, 10}}, Rounding::same(3), kBlack, {1, kWhite}, StrokeKind::Inside);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, Shape::Kind::Rect);
    EXPECT_EQ(log[1].rounding, Rounding::same(3));
    EXPECT_EQ(log[1].stroke_kind, StrokeKind::Inside);

    OffscreenUi o(64, 64);
    int before = 0, after = 0;
    o.frame([&](Ui& ui) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        before = dl->VtxBuffer.Size;
        const Painter q = ui.painter();
        q.rect({{4, 4}, {20, 20}}, Rounding::same(4), kTransparent, {0, kWhite});
        q.disc({10, 10}, 3, Rgba{0, 0, 0, 0});
        q.with_opacity(0).rect_fill({{0, 0}, {8, 8}}, {}, kWhite);
        after = dl->VtxBuffer.Size;
    });
    EXPECT_EQ(before, after);
}

TEST(Painter, StrokesInsideAndOutsideTheirRectangle) {
    // A 4-point stroke inside a square stays within it; outside, it lies beyond it.
    for (StrokeKind k : {StrokeKind::Inside, StrokeKind::Outside}) {
        OffscreenUi o(64, 64);
        float min_x = 1e9, max_x = -1e9;
        o.frame([&](Ui& ui) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int v0 = dl->VtxBuffer.Size;
            ui.painter().rect({{16, 16}, {48, 48}}, {}, kTransparent, {4, kWhite}, k);
            for (int i = v0; i < dl->VtxBuffer.Size; ++i) {
                min_x = std::min(min_x, dl->VtxBuffer[i].pos.x);
                max_x = std::max(max_x, dl->VtxBuffer[i].pos.x);
            }
        });
        if (k == StrokeKind::Inside) {
            EXPECT_GE(min_x, 14.99f);  // the anti-aliasing fringe reaches a pixel out
            EXPECT_LE(max_x, 49.01f);
        } else {
            EXPECT_LE(min_x, 12.5f);
            EXPECT_GE(max_x, 51.5f);
        }
    }
}

TEST(Painter, EarClippingCoversConcavePolygons) {
    const Vec2 pin[] = {{9, 4}, {15, 4}, {15, 10}, {18, 14}, {6, 14}, {9, 10}};
    const auto tris = triangulate(pin);
    ASSERT_EQ(tris.size(), 4u * 3);
    auto area = [](Vec2 a, Vec2 b, Vec2 c) {
        return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    };
    float sum = 0;
    for (std::size_t i = 0; i < tris.size(); i += 3)
        sum += area(pin[tris[i]], pin[tris[i + 1]], pin[tris[i + 2]]);
    EXPECT_FLOAT_EQ(sum, 6 * 6 + (12 + 6) * 4 * 0.5f);  // the square and the flare
    // Either winding; degenerate input gives nothing.
    const Vec2 rev[] = {{9, 10}, {6, 14}, {18, 14}, {15, 10}, {15, 4}, {9, 4}};
    EXPECT_EQ(triangulate(rev).size(), 12u);
    const Vec2 line[] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_TRUE(triangulate(line).empty());
    const Vec2 two[] = {{0, 0}, {1, 1}};
    EXPECT_TRUE(triangulate(two).empty());
}

TEST(Painter, ShadowsAndFramesPaintUnderTheirContent) {
    OffscreenUi o(120, 120);
    const auto pixel = [](const RgbaImage& img, int x, int y) {
        const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    o.clear_rgb = 0xFFFFFF;
    FrameStyle f;
    f.fill = rgb(0x000080);
    f.inner = Margin::same(10);
    f.rounding = Rounding::same(6);
    f.shadow = Shadow{{0, 6}, 22, 0, at_alpha(kBlack, 110)};
    Rect outer;
    o.frame([&](Ui& ui) {
        ui.add_space(30);
        ui.horizontal([&](Ui& row) {
            row.add_space(30);
            outer = frame(row, f, [](Ui& in) {
                in.painter().rect_fill({{40, 40}, {60, 60}}, {}, rgb(0xFF0000));
                in.allocate({20, 20});
            });
        });
    });
    const RgbaImage img = o.render();
    EXPECT_EQ(outer.size(), (Vec2{40, 40}));
    EXPECT_EQ(pixel(img, 50, 50), 0xFF0000);  // content over the frame fill
    EXPECT_EQ(pixel(img, outer.min.x + 3, outer.min.y + 20), 0x000080);
    // The shadow darkens below the frame, not far beyond its blur.
    const int below = pixel(img, 50, static_cast<int>(outer.max.y) + 4) & 0xFF;
    EXPECT_LT(below, 0xF0);
    EXPECT_EQ(pixel(img, 50, static_cast<int>(outer.max.y) + 25), 0xFFFFFF);
}

TEST(Anim, EasedOnOffAndLinearValuesMoveWithTheFrameTime) {
    AnimStore a;
    a.begin_frame(10.0);
    EXPECT_EQ(a.animate_bool(1, false, 0.14f), 0.0f);  // first sight: at its target
    EXPECT_EQ(a.animate_value(2, 5.0f, 0.16f), 5.0f);
    EXPECT_FALSE(a.moving());
    a.begin_frame(10.07);
    EXPECT_NEAR(a.animate_bool(1, true, 0.14f), 0.875f, 1e-3);  // ease(0.5)
    EXPECT_NEAR(a.animate_value(2, 9.0f, 0.16f), 5.0f, 1e-6);   // the target just changed
    EXPECT_TRUE(a.moving());
    a.begin_frame(10.15);
    EXPECT_NEAR(a.animate_value(2, 9.0f, 0.16f), 7.0f, 1e-3);  // halfway, linear
    // Reversed midway: from where it stands.
    a.begin_frame(10.19);
    EXPECT_NEAR(a.animate_value(2, 5.0f, 0.16f), 8.0f, 1e-3);
    a.begin_frame(10.35);
    EXPECT_EQ(a.animate_value(2, 5.0f, 0.16f), 5.0f);
    EXPECT_EQ(a.animate_bool(1, true, 0.14f), 1.0f);
    EXPECT_FALSE(a.moving());
    // No duration jumps; unused ids are dropped after a while.
    EXPECT_EQ(a.animate_value(3, 1.0f, 0.16f), 1.0f);
    EXPECT_EQ(a.animate_value(3, 2.0f, 0.0f), 2.0f);
    a.begin_frame(30.0);
    a.end_frame();
    EXPECT_EQ(a.size(), 0u);
}

TEST(Input, OneFrameSeesAPressAndItsReleaseApart) {
    InputQueue q;
    q.push(PointerMoved{{5, 5}});
    q.push(PointerButtonEvent{{10, 10}, PointerButton::Primary, true, {}});
    q.push(PointerMoved{{12, 12}});
    q.push(PointerButtonEvent{{12, 12}, PointerButton::Primary, false, {}});
    q.push(KeyEvent{Key::A, Key::A, true, false, {}});
    q.push(KeyEvent{Key::A, Key::A, true, true, {}});  // a repeat is no new change
    q.push(KeyEvent{Key::A, Key::A, false, false, {}});
    EXPECT_EQ(q.take_frame().size(), 2u);  // move, press: the move after it waits
    EXPECT_EQ(q.take_frame().size(), 4u);  // move, release, A down, A repeat
    EXPECT_EQ(q.take_frame().size(), 1u);  // A up: a second change of A
    EXPECT_FALSE(q.pending());
}

// The frames a queue hands out, as text: "+A" a press, "-A" a release, "'1'" text, "C"
// copy, "v"/"^" the primary button, frames between brackets.
std::string frames_of(InputQueue& q) {
    std::string out;
    while (q.pending()) {
        out += '[';
        for (const InputEvent& e : q.take_frame()) {
            if (out.back() != '[') out += ' ';
            if (const auto* k = std::get_if<KeyEvent>(&e)) {
                out += k->pressed ? '+' : '-';
                out += k->key == Key::LeftCtrl    ? "Ctrl"
                       : k->key == Key::LeftShift ? "Shift"
                       : k->key == Key::A         ? "A"
                       : k->key == Key::C         ? "C"
                                                  : "1";
            } else if (const auto* t = std::get_if<TextEvent>(&e)) {
                out += "'" + t->text + "'";
            } else if (std::holds_alternative<CopyEvent>(e)) {
                out += 'C';
            } else if (const auto* b = std::get_if<PointerButtonEvent>(&e)) {
                out += b->pressed ? 'v' : '^';
            }
        }
        out += ']';
    }
    return out;
}

TEST(Input, ModifiersChangeOnlyBeforeWhatReadsThemInAFrame) {
    const Modifiers none, ctrl{true, false, false, false}, shift{false, true, false, false};
    auto key = [](Key k, bool down, Modifiers m) {
        return InputEvent{KeyEvent{k, k, down, false, m}};
    };
    auto button = [](bool down, Modifiers m) {
        return InputEvent{PointerButtonEvent{{5, 5}, PointerButton::Primary, down, m}};
    };
    struct Row {
        const char* name;
        std::vector<InputEvent> events;
        const char* frames;
    };
    const Row rows[] = {
        {"xdotool's chord: Ctrl let go before A",
         {key(Key::LeftCtrl, true, none), key(Key::A, true, ctrl), key(Key::LeftCtrl, false, ctrl),
          key(Key::A, false, none)},
         "[+Ctrl +A][-Ctrl -A]"},
        {"the same chord after a frame that took Ctrl alone",
         {key(Key::A, true, ctrl), key(Key::LeftCtrl, false, ctrl), key(Key::A, false, none)},
         "[+A][-Ctrl -A]"},
        {"a person's chord: A let go first",
         {key(Key::LeftCtrl, true, none), key(Key::A, true, ctrl), key(Key::A, false, ctrl),
          key(Key::LeftCtrl, false, ctrl)},
         "[+Ctrl +A][-A -Ctrl]"},
        {"Ctrl+A, a digit, Ctrl+C",
         {key(Key::LeftCtrl, true, none), key(Key::A, true, ctrl), key(Key::LeftCtrl, false, ctrl),
          key(Key::A, false, none), key(Key::Num1, true, none), TextEvent{"1"},
          key(Key::Num1, false, none), key(Key::LeftCtrl, true, none), CopyEvent{},
          key(Key::LeftCtrl, false, ctrl), key(Key::C, false, none)},
         "[+Ctrl +A][-Ctrl -A +1 '1'][-1 +Ctrl C][-Ctrl -C]"},
        {"text, then Ctrl down: the text is read without it",
         {TextEvent{"x"}, key(Key::LeftCtrl, true, none)},
         "['x'][+Ctrl]"},
        {"modifiers that change before anything reads them stay together",
         {key(Key::LeftCtrl, true, none), key(Key::LeftShift, true, ctrl),
          key(Key::A, true, Modifiers{true, true, false, false})},
         "[+Ctrl +Shift +A]"},
        {"a Shift-click keeps its Shift",
         {key(Key::LeftShift, true, none), button(true, shift), key(Key::LeftShift, false, shift),
          button(false, none)},
         "[+Shift v][-Shift ^]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        InputQueue q;
        q.push(r.events);
        EXPECT_EQ(frames_of(q), r.frames);
    }
}

TEST(Input, FastChordsReachImGuiWithTheirModifiers) {
    // Ctrl+A as xdotool sends it (Ctrl let go before A), a digit, then the text copied:
    // the digit replaced everything.
    OffscreenUi o(300, 100);
    char text[64] = "";
    bool first = true;
    auto draw = [&](Ui&) {
        if (first) ImGui::SetKeyboardFocusHere();
        first = false;
        ImGui::InputText("##edit", text, sizeof text);
    };
    o.frame(draw);
    o.frame(draw);  // the edit has the keyboard from here
    o.type("2345");
    o.frame(draw);
    ASSERT_STREQ(text, "2345");
    const Modifiers ctrl{true, false, false, false};
    o.key(Key::LeftCtrl, true);
    o.frame(draw);  // the rest of the chord comes a moment later, as it does from X
    o.key(Key::A, true, ctrl);
    o.key(Key::LeftCtrl, false, ctrl);
    o.key(Key::A, false);
    o.key(Key::Num1, true);
    o.type("1");
    o.key(Key::Num1, false);
    for (int i = 0; i < 10 && o.input.pending(); ++i) o.frame(draw);
    EXPECT_FALSE(o.input.pending());
    EXPECT_STREQ(text, "1");
}

TEST(Input, ImGuiIsFedFilteredState) {
    OffscreenUi o(100, 100);
    o.frame([](Ui&) {});
    ImGuiIO& io = ImGui::GetIO();
    InputQueue& q = o.input;
    q.push(KeyEvent{Key::Tab, Key::Tab, true, false, {}});
    q.push(KeyEvent{Key::Escape, Key::Escape, true, false, {}});
    q.push(PointerButtonEvent{{7, 8}, PointerButton::Secondary, true, {}});
    q.push(WheelEvent{WheelUnit::Line, {0.5f, -1}, {}});
    q.push(CopyEvent{});
    const FrameInput in = q.feed(io, q.take_frame());
    EXPECT_FALSE(io.KeysDown[static_cast<int>(Key::Tab)]);     // focus moves are ours
    EXPECT_FALSE(io.KeysDown[static_cast<int>(Key::Escape)]);  // fields keep their text
    EXPECT_TRUE(io.KeysDown[static_cast<int>(Key::C)]);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.MouseDown[1]);
    EXPECT_EQ(io.MousePos.x, 7.0f);
    EXPECT_EQ(io.MouseWheel, -1.0f);
    EXPECT_EQ(io.MouseWheelH, 0.5f);
    EXPECT_EQ(in.events.size(), 5u);
    EXPECT_TRUE(in.key_pressed(Key::Tab));
    EXPECT_TRUE(in.buttons_down[1]);
    q.push(WindowFocusEvent{false});
    const FrameInput out = q.feed(io, q.take_frame());
    EXPECT_FALSE(out.window_has_focus());
    EXPECT_FALSE(out.buttons_down[1]);  // nothing stays held in an unfocused window
}

TEST(Input, KeyboardZoomKeys) {
    struct Case {
        Key key;
        Modifiers mods;
        float zoom, want;
    };
    const Modifiers ctrl{true, false, false, false};
    for (const Case& c : {Case{Key::Equals, ctrl, 1.0f, 1.1f}, Case{Key::Plus, ctrl, 1.0f, 1.1f},
                          Case{Key::Minus, ctrl, 1.0f, 0.9f}, Case{Key::Num0, ctrl, 1.7f, 1.0f},
                          Case{Key::Minus, ctrl, 0.5f, 0.5f}, Case{Key::Plus, ctrl, 3.0f, 3.0f}}) {
        std::vector<InputEvent> ev{KeyEvent{c.key, c.key, true, false, c.mods},
                                   KeyEvent{c.key, c.key, false, false, c.mods}};
        const auto z = take_zoom_keys(ev, c.zoom);
        ASSERT_TRUE(z);
        EXPECT_FLOAT_EQ(*z, c.want);
        EXPECT_TRUE(ev.empty());  // used, not handed on
    }
    std::vector<InputEvent> ev{
        KeyEvent{Key::Plus, Key::Plus, true, false, {}},
        KeyEvent{Key::Num0, Key::Num0, true, false, Modifiers{true, false, true, false}}};
    EXPECT_FALSE(take_zoom_keys(ev, 1.0f));  // without Ctrl, or with Ctrl+Alt
    EXPECT_EQ(ev.size(), 2u);
}

TEST(Input, SdlEventsBecomeToolkitEvents) {
    auto one = [](const SDL_Event& e) {
        auto v = translate_sdl_event(e, 2.0f, [] { return std::string("pasted"); });
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? InputEvent{PointerGone{}} : v[0];
    };
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_v;
    e.key.keysym.scancode = SDL_SCANCODE_V;
    e.key.keysym.mod = KMOD_LCTRL;
    const auto paste = std::get<PasteEvent>(one(e));
    EXPECT_EQ(paste.text, "pasted");
    e.key.keysym.sym = SDLK_c;
    EXPECT_TRUE(std::holds_alternative<CopyEvent>(one(e)));
    e.type = SDL_KEYUP;  // the key-up stays an ordinary key event
    EXPECT_FALSE(std::get<KeyEvent>(one(e)).pressed);
    // Logical and physical keys apart: a Turkish 'ş' on the US semicolon key.
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = 0x15F;
    e.key.keysym.scancode = SDL_SCANCODE_SEMICOLON;
    e.key.keysym.mod = KMOD_NONE;
    e.key.repeat = 1;
    const auto k = std::get<KeyEvent>(one(e));
    EXPECT_EQ(k.key, Key::Other);
    EXPECT_EQ(k.physical, Key::Semicolon);
    EXPECT_TRUE(k.repeat);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 40;
    e.button.y = 20;
    const auto b = std::get<PointerButtonEvent>(one(e));
    EXPECT_EQ(b.button, PointerButton::Secondary);
    EXPECT_EQ(b.pos, (Vec2{20, 10}));  // window units over points
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = 1;
    e.wheel.preciseY = -2;
    const auto w = std::get<WheelEvent>(one(e));
    EXPECT_EQ(w.unit, WheelUnit::Line);
    EXPECT_EQ(w.delta, (Vec2{-1, -2}));  // right becomes negative; down stays negative
    EXPECT_EQ(key_from_sdl_scancode(SDL_SCANCODE_KP_PLUS), Key::Plus);
    EXPECT_EQ(key_from_sdl_keycode(SDLK_KP_5), Key::Num5);
    EXPECT_EQ(key_from_sdl_keycode(SDLK_KP_ENTER), Key::Enter);
    EXPECT_EQ(key_from_sdl_keycode(SDLK_F13), Key::F13);
    EXPECT_EQ(key_from_sdl_scancode(SDL_SCANCODE_NONUSBACKSLASH), Key::IntlBackslash);
    EXPECT_EQ(normalize_paste("a\r\nb\rc\n\r\n"), "a\nb\rc\n\n");
}

TEST(Focus, TabEscapeLockAndPointer) {
    FocusModel f;
    FrameInput none;
    auto frame = [&](std::vector<Id> ids, FrameInput in) {
        f.begin_frame(in);
        for (Id id : ids) f.register_focusable(id);
        f.end_frame(in);
    };
    auto key = [](Key k, bool shift = false) {
        FrameInput in;
        in.events.push_back(KeyEvent{k, k, true, false, {false, shift, false, false}});
        return in;
    };
    frame({1, 2, 3}, key(Key::Tab));
    EXPECT_EQ(f.focused(), 1u);
    EXPECT_TRUE(f.ring_visible());
    frame({1, 2, 3}, key(Key::Tab, true));
    EXPECT_EQ(f.focused(), 3u);  // Shift+Tab wraps backwards
    frame({1, 2, 3}, key(Key::Tab));
    EXPECT_EQ(f.focused(), 1u);
    // Locked: Tab and Escape stay with the focused widget.
    f.begin_frame(key(Key::Tab));
    f.register_focusable(1);
    f.lock_keys();
    f.end_frame(key(Key::Tab));
    EXPECT_EQ(f.focused(), 1u);
    frame({1, 2}, key(Key::Escape));
    EXPECT_EQ(f.focused(), 0u);
    // A click lets go; a widget taking it by pointer shows no ring.
    f.request(2);
    FrameInput click;
    click.events.push_back(PointerButtonEvent{{1, 1}, PointerButton::Primary, true, {}});
    f.begin_frame(click);
    EXPECT_EQ(f.focused(), 0u);
    f.take(3);
    f.register_focusable(3);
    f.end_frame(click);
    EXPECT_EQ(f.focused(), 3u);
    EXPECT_FALSE(f.ring_visible());
    // A widget no longer drawn loses it after a frame of grace.
    frame({}, none);
    EXPECT_EQ(f.focused(), 3u);
    frame({}, none);
    EXPECT_EQ(f.focused(), 0u);
}

TEST(Layout, RegionsPlaceItemsAndSettleCentredRows) {
    OffscreenUi o(400, 300);
    Rect a, b, c, d, row_used, rtl_item, wrapped_last, child_item, after_child;
    Vec2 avail;
    auto draw = [&](Ui& ui) {
        ui.set_spacing({8, 8});
        a = ui.allocate({100, 20});
        b = ui.allocate({50, 10});
        row_used = ui.horizontal_centered([&](Ui& row) {
            c = row.allocate({30, 40});
            d = row.allocate({30, 10});  // centred on the 40-high row
            row.right_to_left([&](Ui& r) { rtl_item = r.allocate({20, 10}); });
        });
        ui.horizontal_wrapped([&](Ui& row) {
            for (int i = 0; i < 5; ++i) wrapped_last = row.allocate({120, 16});
        });
        ui.child_rect({{300, 200}, {400, 300}}, Layout::top_down(), [&](Ui& in) {
            child_item = in.allocate({10, 10});
        });
        after_child = ui.allocate({10, 10});
        avail = ui.available_size();
    };
    EXPECT_EQ(o.settle(draw), 2);  // the centred row learns its height in frame one
    EXPECT_EQ(a, (Rect{{0, 0}, {100, 20}}));
    EXPECT_EQ(b.min, (Vec2{0, 28}));
    EXPECT_EQ(c.min, (Vec2{0, 46}));
    EXPECT_EQ(d.min, (Vec2{38, 61}));
    EXPECT_EQ(rtl_item.max.x, 400.0f);  // against the right edge
    EXPECT_EQ(rtl_item.min.y, 61.0f);
    EXPECT_EQ(row_used.height(), 40.0f);
    EXPECT_EQ(wrapped_last.min, (Vec2{128, 94 + 16 + 8}));  // three fit a 400 row
    EXPECT_EQ(child_item.min, (Vec2{300, 200}));
    EXPECT_EQ(after_child.min.y, 94 + 2 * 24.0f);  // the child did not move the cursor
    EXPECT_EQ(avail.x, 400.0f);
}

TEST(Layout, OpacityReplacesAndDisabledRegionsStayDeaf) {
    OffscreenUi o(200, 100);
    float inner = 0, nested = 0;
    bool clicked = false;
    Rect r;
    auto draw = [&](Ui& ui) {
        ui.scope([&](Ui& s) {
            s.set_opacity(0.5f);
            s.scope([&](Ui& t) {
                t.set_opacity(0.25f);  // replaces, not multiplies
                inner = t.painter().opacity();
                t.disable();
                nested = t.painter().opacity();
                const Response resp = t.allocate_exact({50, 20}, Sense::clicks());
                r = resp.rect;
                clicked |= resp.clicked;
            });
        });
    };
    o.frame(draw);
    o.move_to(r.center());
    o.press(r.center());
    o.release(r.center());
    for (int i = 0; i < 4; ++i) o.frame(draw);
    EXPECT_FLOAT_EQ(inner, 0.25f);
    EXPECT_FLOAT_EQ(nested, 0.25f * o.tk.visuals.disabled_factor);
    EXPECT_FALSE(clicked);
}

TEST(Layout, PanelsShareTheWindowAndAreasAnchor) {
    OffscreenUi o(800, 600);
    Rect side, top, centre, area_rect;
    auto draw = [&] {
        FrameStyle f;
        f.inner = Margin::same(10);
        side = left_panel(o.tk, "tavro_test_side", 200, f, [](Ui&) {});
        top = top_panel(o.tk, "tavro_test_top", f, [](Ui& ui) { ui.allocate({50, 30}); });
        centre = central_panel(o.tk, "tavro_test_centre", f, [](Ui&) {});
        AreaOptions s;
        s.id = "tavro_test_area";
        s.anchor = Anchor::BottomRight;
        s.offset = {-10, -10};
        s.frame.inner = Margin::same(4);
        area_rect = area(o.tk, s, [](Ui& ui) { ui.allocate({40, 20}); });
    };
    for (int i = 0; i < 4; ++i) o.frame_raw(draw);
    EXPECT_EQ(side, (Rect{{0, 0}, {200, 600}}));
    EXPECT_EQ(top, (Rect{{200, 0}, {800, 50}}));  // its content's height plus margins
    EXPECT_EQ(centre, (Rect{{200, 50}, {800, 600}}));
    EXPECT_EQ(area_rect, (Rect{{742, 562}, {790, 590}}));
}

TEST(Layout, PanelsLeaveNoSeamAtFractionalScales) {
    // A rail, a banner whose height is not a whole number of points and the page: at every
    // interface zoom no pixel between them is left to the clear colour.
    for (float ppp : {0.9f, 1.0f, 1.1f, 1.15f, 1.2f, 1.25f, 1.3f}) {
        SCOPED_TRACE(ppp);
        OffscreenUi o(700, 300, ppp);
        o.clear_rgb = 0x000000;
        auto draw = [&] {
            FrameStyle side, top, page;
            side.fill = rgb(0xFF0000);
            top.fill = rgb(0x00FF00);
            top.inner = {18, 18, 8, 8};
            page.fill = rgb(0x0000FF);
            left_panel(o.tk, "tavro_test_side", 68, side, [](Ui&) {});
            top_panel(o.tk, "tavro_test_top", top, [](Ui& ui) { ui.allocate({50, 31.3f}); });
            central_panel(o.tk, "tavro_test_centre", page, [](Ui&) {});
        };
        for (int i = 0; i < 4; ++i) o.frame_raw(draw);
        const RgbaImage img = o.render();
        int seams = 0, first_x = -1, first_y = -1;
        // The window's own last column and row are left out: where its width in points
        // times the scale falls just short of a whole pixel, the rasteriser's clip cuts
        // that pixel off whatever the panels do.
        for (int y = 0; y + 1 < img.height; ++y)
            for (int x = 0; x + 1 < img.width; ++x) {
                const std::uint8_t* px = &img.pixels[(std::size_t(y) * img.width + x) * 4];
                if (px[0] + px[1] + px[2] < 128) {
                    if (seams++ == 0) first_x = x, first_y = y;
                }
            }
        EXPECT_EQ(seams, 0) << "first at " << first_x << "," << first_y;
    }
}

TEST(Layout, ScrollGrabIsThinAtRestAndFullUnderThePointer) {
    OffscreenUi o(200, 100);
    ShapeLog log;
    o.tk.shape_log = &log;
    o.tk.visuals.inactive.bg_stroke.color = rgb(0x102030);
    o.tk.visuals.hovered.bg_stroke.color = rgb(0x405060);
    auto draw = [](Ui& ui) { scroll_vertical(ui, "list", [](Ui& in) { in.allocate({50, 400}); }); };
    // The grab: a filled rectangle at the right edge in one of the two colours.
    auto grab = [&]() -> std::optional<Rect> {
        for (const Shape& sh : log)
            if (sh.kind == Shape::Kind::Rect && sh.rect.max.x <= 200 && sh.rect.min.x > 190 &&
                (sh.fill == rgb(0x102030) || sh.fill == rgb(0x405060)))
                return sh.rect;
        return std::nullopt;
    };
    o.frame(draw);
    ImGui::GetStyle().ScrollbarSize = o.tk.visuals.scroll_width;  // as the theme sets it
    o.frame(draw);
    log.clear();
    o.frame(draw);
    auto rest = grab();
    ASSERT_TRUE(rest);
    EXPECT_FLOAT_EQ(rest->width(), 5.0f);       // thin_scroll_width
    EXPECT_FLOAT_EQ(rest->center().x, 196.0f);  // in the middle of the 8-point bar
    EXPECT_NEAR(rest->height(), (100 - 6) * 100.0f / 400, 0.5f);  // a quarter of the track
    o.move_to({196, rest->center().y});
    o.frame(draw);
    log.clear();
    o.frame(draw);
    auto hot = grab();
    ASSERT_TRUE(hot);
    EXPECT_FLOAT_EQ(hot->width(), 8.0f);  // scroll_width
}

TEST(Layout, PopupMenusStopAtTheDropDownHeight) {
    OffscreenUi o(600, 800);
    bool first = true;
    std::optional<Rect> shown;
    auto draw = [&](Ui&) {
        const Id id = 0x70F;
        if (first) ImGui::OpenPopupEx(static_cast<ImGuiID>(id));
        first = false;
        shown = popup_menu(o.tk, id, FrameStyle{}, [](Ui& m) {
            for (int i = 0; i < 40; ++i) m.allocate({120, 28});
        });
    };
    for (float limit : {300.0f, 150.0f}) {
        SCOPED_TRACE(limit);
        o.tk.visuals.combo_height = limit;
        for (int i = 0; i < 4; ++i) o.frame(draw);
        ASSERT_TRUE(shown);
        EXPECT_FLOAT_EQ(shown->height(), limit);
        EXPECT_GE(shown->width(), 120.0f);
    }
    o.tap_key(Key::Escape);
    for (int i = 0; i < 3; ++i) o.frame(draw);
    EXPECT_FALSE(shown);
}

TEST(Layout, ScrollAreasScrollWithTheWheel) {
    OffscreenUi o(200, 100);
    float first_y = 0;
    auto draw = [&](Ui& ui) {
        scroll_vertical(ui, "list", [&](Ui& in) {
            for (int i = 0; i < 20; ++i) {
                const Rect r = in.allocate({100, 20});
                if (i == 0) first_y = r.min.y;
            }
        });
    };
    o.settle(draw);
    EXPECT_EQ(first_y, 0.0f);
    o.move_to({50, 50});
    o.input.push(WheelEvent{WheelUnit::Line, {0, -3}, {}});
    for (int i = 0; i < 3; ++i) o.frame(draw);
    EXPECT_LT(first_y, -20.0f);
}
