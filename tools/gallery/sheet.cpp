// The gallery sheet: two columns of cards, each widget in its states.
#include "sheet.h"

#include <string>

#include "ui/art/icons.h"
#include "ui/art/mascot.h"
#include "ui/art/silhouette.h"
#include "ui/host/shot.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::gallery {

using namespace ui;

namespace {

// Sample data of the kind the pages show (names come from the other computer).
constexpr std::string_view kLongPeer = "Ayşe'nin çalışma odasındaki masaüstü";
constexpr std::string_view kRelay = "wss://relay.example.net/ws";

// Shared by each card, so a change here moves the contents of both pages.
FrameStyle card_style(const Theme& th) {
    FrameStyle f;
    f.fill = th.surface;
    f.stroke = {1.0f, th.border};
    f.rounding = Rounding::same(14);
    f.inner = Margin::same(14);
    return f;
}

// Gallery cards carry developer titles; the widgets inside show table texts.
void card(Ui& ui, const Theme& th, std::string_view title, const UiFn& body) {
    // The minimum width stretches a card over its column even when its widgets are narrow, so card
    // edges line up.
    frame(ui, card_style(th), [&](Ui& c) {
        c.set_min_size({c.available_width(), 0});
        c.set_spacing({10, 10});
        section_label(c, th.text_muted, title);
        body(c);
    });
}

}  // namespace

// Packs the cells into as few captures as possible. There is one pointer, so each hover or press
// cell needs a pass of its own, while one focus cell can ride along with each. The controls page
// has 17 pointer cells and 10 focus cells, which makes 17 passes instead of 27. The passes point
// into cells, so they hold only while its elements stay in place.
std::vector<Pass> plan_passes(const std::vector<Cell>& cells) {
    std::vector<Pass> passes;
    std::vector<const Cell*> focus;
    for (const Cell& c : cells)
        if (c.kind == PassKind::Focus)
            focus.push_back(&c);
        else
            passes.push_back({&c, nullptr});
    // Focus cells beyond the last pointer pass get passes without a pointer.
    for (std::size_t i = 0; i < focus.size(); ++i) {
        if (i < passes.size())
            passes[i].focus = focus[i];
        else
            passes.push_back({nullptr, focus[i]});
    }
    return passes;
}

// Aims the pointer at the widget's centre. A zero focus id stands for the widget's own id.
void Sheet::add(std::string key, PassKind kind, const Response& r, Id focus) {
    add_rect(std::move(key), kind, r.rect, r.rect.center(), focus ? focus : r.id);
}

// The 5 extra points take in what a state paints just outside the widget. The pointer's target is
// passed separately, so growing the rect does not move it.
void Sheet::add_rect(std::string key, PassKind kind, const Rect& r, Vec2 point, Id focus) {
    cells_.push_back({std::move(key), r.expand(5), point, focus, kind});
}

void Sheet::draw(Ui& root, int page, const Theme& th, const Texts& tx, TextureRef mask) {
    // Cells are recorded anew on each frame, in drawing order, so they match the layout just
    // drawn.
    cells_.clear();
    Toolkit& tk = root.tk();
    root.painter().rect_fill(root.max_rect(), {}, th.bg);
    // Leaves 16 points around the sheet and 16 between the columns. With a width of 1000, all runs
    // from 16 to 984, mid is 500, and the columns end at 492 and begin at 508.
    const Rect all = root.max_rect().shrink(16);
    const float mid = all.min.x + all.width() * 0.5f;
    const Rect left{all.min, {mid - 8, all.max.y}};
    const Rect right{{mid + 8, all.min.y}, all.max};

    if (page == 0) {
        root.child_rect(left, Layout::top_down(), [&](Ui& col) {
            col.set_spacing({10, 12});
            // The wordmark, cursor lit (t = 0) and dark (t = 0.5).
            col.horizontal_centered([&](Ui& row) {
                // Painting takes no room in the layout by itself, so each wordmark first reserves
                // a box and is then centred on its height.
                const Rect a = row.allocate({130, 30});
                draw_wordmark(row.painter(), tk.fonts, th, a.min.x, a.center().y, 24, 0.0);
                const Rect b = row.allocate({130, 30});
                draw_wordmark(row.painter(), tk.fonts, th, b.min.x, b.center().y, 24, 0.5);
                section_label(row, th.text_muted, tx[87]);
            });

            card(col, th, "Buttons", [&](Ui& c) {
                struct Kind {
                    ButtonKind kind;
                    std::size_t label;
                    Icon icon;
                    float height;
                    const char* key;
                };
                // The labels are indexes into the text table, so they follow the language. The
                // second entry differs from the first only in its height of 44.
                const Kind kinds[] = {{ButtonKind::Primary, 12, Icon::Send, 34, "primary"},
                                      {ButtonKind::Primary, 12, Icon::Send, 44, "big"},
                                      {ButtonKind::Secondary, 14, Icon::Refresh, 32, "secondary"},
                                      {ButtonKind::Ghost, 18, Icon::Cross, 32, "ghost"},
                                      {ButtonKind::Danger, 19, Icon::Cross, 32, "danger"}};
                for (const Kind& k : kinds) {
                    c.horizontal_wrapped([&](Ui& row) {
                        // Neighbours need more than 10 points between them, because each recorded
                        // rect grows by 5 on each side. With 12, copying one state leaves the next
                        // button untouched.
                        row.set_spacing({12, 8});
                        app_button(row, th, tx[k.label], k.icon, k.kind, true, 0, k.height);
                        for (auto [suffix, pass] : {std::pair{".hover", PassKind::Hover},
                                                    std::pair{".press", PassKind::Press},
                                                    std::pair{".focus", PassKind::Focus}}) {
                            // In the resting picture these three look like the plain button before
                            // them; their states appear only when step() pastes in the passes. The
                            // suffix tells the cells of one kind apart.
                            const Response r =
                                app_button(row, th, tx[k.label], k.icon, k.kind, true, 0, k.height);
                            add(std::string(k.key) + suffix, pass, r);
                        }
                        app_button(row, th, tx[k.label], k.icon, k.kind, false, 0, k.height);
                    });
                }
                c.horizontal_centered([&](Ui& row) {
                    row.set_spacing({12, 8});
                    app_button(row, th, "", Icon::Copy, ButtonKind::Secondary, true, 0, 32);
                    // The widget is drawn while the arguments are evaluated, so it appears once
                    // and in its normal place in the row.
                    add("icononly.hover", PassKind::Hover,
                        app_button(row, th, "", Icon::Copy, ButtonKind::Secondary, true, 0, 32));
                    app_button(row, th, tx[2], kNoIcon, ButtonKind::Secondary, true, 200, 28);
                    icon_button(row, th, Icon::Eye, tx[94]);
                    add("iconbtn.hover", PassKind::Hover,
                        icon_button(row, th, Icon::EyeOff, tx[93]));
                    add("iconbtn.focus", PassKind::Focus, icon_button(row, th, Icon::Sun, tx[80]));
                });
            });

            card(col, th, "Chips and text", [&](Ui& c) {
                c.horizontal_centered([&](Ui& row) {
                    // The chips are painted by hand into one reserved strip, at offsets 0, 110,
                    // 260, 420 and 460. These steps do not follow the text width, so they have to
                    // suit both languages.
                    const Rect a = row.allocate({560, 24});
                    const Painter p = row.painter();
                    float x = a.min.x;
                    const float y = a.center().y;
                    draw_status_chip(p, tk.fonts, x, y, tx[275], th.ok, true, 200);
                    x += 110;
                    draw_status_chip(p, tk.fonts, x, y, tx[283], th.warn, false, 200);
                    x += 150;
                    draw_status_chip(p, tk.fonts, x, y, tx[288], th.danger, true, 150);
                    x += 160;
                    draw_status_chip(p, tk.fonts, x, y, "", th.violet, true, 100);
                    draw_status_chip(p, tk.fonts, x + 40, y, "", th.accent, false, 100);
                });
                // Wrapping lets the row grow downwards when the texts of one language are longer.
                c.horizontal_wrapped([&](Ui& row) {
                    row.set_spacing({8, 8});
                    option_chip(row, th, tx[172], static_cast<std::uint8_t>(Icon::Drop), false,
                                std::nullopt);
                    add("chip.hover", PassKind::Hover,
                        option_chip(row, th, tx[173], static_cast<std::uint8_t>(Icon::Play), false,
                                    std::nullopt));
                    option_chip(row, th, tx[174], kNoIcon, true, std::nullopt);
                    option_chip(row, th, peer_label("Desk", 123456789), kNoIcon, true, tx[105]);
                    add("chip.focus", PassKind::Focus,
                        option_chip(row, th, tx[137], static_cast<std::uint8_t>(Icon::Layers),
                                    false, std::nullopt));
                });
                c.horizontal_centered([&](Ui& row) {
                    const Rect box = row.allocate({200, 22});
                    const Painter p = row.painter();
                    p.rect(box, Rounding::same(4), kTransparent, {1, th.border},
                           StrokeKind::Inside);
                    // The text gets 192 of the box's 200 points, 4 free on each side. The outlined
                    // box makes it visible whether a long name with letters outside ASCII stays
                    // inside.
                    const Galley g = layout_one_line(tk.fonts, peer_label(kLongPeer, 123456789),
                                                     semibold(12.5f), th.text, box.width() - 8);
                    p.text({box.min.x + 4, box.center().y - g.size().y * 0.5f}, g);
                    const Rect dot = row.allocate({160, 22});
                    draw_text_centered(p, tk.fonts, dot.center().x, dot.center().y, tx[236],
                                       proportional(13.5f), th.text);
                    // Marks the exact point the text was centred on, so an offset in the text
                    // drawing can be seen. It comes after the text to lie on top.
                    p.disc(dot.center(), 2, th.danger);
                });
                separator_line(c, th.border);
                section_label(c, th.text_muted, tx[96]);
                note_label(c, th.text_muted, tx[85]);
            });
        });
        root.child_rect(right, Layout::top_down(), [&](Ui& col) {
            col.set_spacing({10, 12});
            card(col, th, "Form widgets", [&](Ui& c) {
                const std::string_view day_night[] = {tx[194], tx[196]};
                const std::string_view access[] = {tx[246], tx[245]};
                const std::string_view quality[] = {tx[298], tx[299], tx[300], tx[301]};
                c.horizontal_centered([&](Ui& row) {
                    const Rect seg = row.horizontal([&](Ui& u) {
                        // The selection is a local set on each frame, so no input can change what
                        // the picture shows.
                        std::size_t s = 1;
                        segmented_control(u, th, day_night, s);
                    });
                    // The pointer goes 50 points in from the left edge, towards the segment that
                    // is not selected. The centre of the whole control would be close to where the
                    // two segments meet.
                    add_rect("seg.hover", PassKind::Hover, seg,
                             {seg.min.x + 4 + 46, seg.center().y});
                    row.horizontal([&](Ui& u) {
                        std::size_t s = 0;
                        segmented_control(u, th, access, s);
                        const Rect r = u.min_rect();
                        // The whole control is copied, but the focus belongs to a single segment,
                        // so its id is worked out here. It builds on u.id() and therefore has to
                        // be taken inside this row.
                        add_rect("seg.focus", PassKind::Focus, r, r.center(),
                                 segment_id(u.id(), 1, access[0]));
                    });
                });
                c.horizontal([&](Ui& u) {
                    std::size_t s = 2;
                    segmented_control(u, th, quality, s);
                });
                // Static, so the strings keep their contents and address from one frame to the
                // next.
                static std::string id_text, pw_text = "123-456", chat_text;
                c.horizontal_centered([&](Ui& row) {
                    add("field.hover", PassKind::Hover,
                        text_field(row, th, id_text, "000 000 000",
                                   static_cast<std::uint8_t>(Icon::Link), true, 220, true));
                    text_field(row, th, pw_text, "000-000", static_cast<std::uint8_t>(Icon::Shield),
                               true, 160, true);
                });
                c.horizontal_centered([&](Ui& row) {
                    add("field.focus", PassKind::Focus,
                        text_field(row, th, chat_text, tx[32], kNoIcon, false, 300, true));
                    // The sample is a constant view, so the field gets a fresh string to work on
                    // in each frame.
                    std::string relay(kRelay);
                    text_field(row, th, relay, "", static_cast<std::uint8_t>(Icon::Link), true,
                               std::nullopt, false);
                });
            });

            card(col, th, "Settings rows", [&](Ui& c) {
                c.set_spacing({10, 14});
                c.horizontal_centered([&](Ui& row) {
                    section_icon(row, static_cast<std::uint8_t>(Icon::Sun), th, tx[108]);
                });
                static bool reduce = false, permanent = true;
                bool changed = false;
                toggle_row(c, th, tx[131], tx[130], reduce, changed);
                c.horizontal_centered([&](Ui& row) {
                    row.vertical([&](Ui& l) {
                        l.label(tx[91], row_label_font(), th.text);
                        note_label(l, th.text_muted, tx[92]);
                    });
                    // Items are placed from the right edge, so on screen the order is reversed:
                    // the switch that is off stands leftmost and the focus cell rightmost.
                    row.right_to_left([&](Ui& r) {
                        bool flip = false;
                        add("switch.focus", PassKind::Focus, toggle_switch(r, th, permanent, flip));
                        add("switch.hover", PassKind::Hover, toggle_switch(r, th, permanent, flip));
                        // The two recorded switches share permanent and show the on state; this
                        // one adds the off state.
                        bool off = false;
                        toggle_switch(r, th, off, flip);
                    });
                });
                soon_row(c, th, tx[241], tx[155], tx[156]);
                const std::string_view day_night[] = {tx[194], tx[196]};
                // Belongs to the sample row alone; the look of the gallery comes from th.
                static std::size_t theme = 0;
                choice_row(c, th, tx[195], day_night, theme);
                log_level_row_disabled(c, th, tx);
                relay_server_row_disabled(c, th, tx, kRelay);
                // Has to agree with the 107 used for knob_x below, or the hover pass would aim
                // beside the knob.
                static float scale = 1.07f;
                // The scope gives the slider its own min_rect, from which the track is worked out,
                // without the rows above it.
                c.scope([&](Ui& s) {
                    s.set_min_size({s.available_width(), 0});
                    scale_slider(s, th, tx, scale);
                    const Rect r = s.min_rect();
                    const float left = r.min.x + 8, right = r.max.x - 20 - 8;
                    // Puts 107 on a scale from 90 to 130: 17 / 40 is 0.425 of the track. A track
                    // from 100 to 500 would have its knob at 270.
                    const float knob_x = left + (right - left) * (107.0f - 90.0f) / 40.0f;
                    // Only the lowest 22 points are recorded, and the pointer aims at the middle
                    // of that strip, 11 above the bottom.
                    add_rect("slider.hover", PassKind::Hover,
                             {{r.min.x, r.max.y - 22}, {r.max.x, r.max.y}}, {knob_x, r.max.y - 11});
                });
            });
        });
        // The other page starts below and records no cells, so it needs no passes and its resting
        // picture is written as it is.
        return;
    }
    root.child_rect(left, Layout::top_down(), [&](Ui& col) {
        col.set_spacing({10, 12});
        card(col, th, "Line icons", [&](Ui& c) {
            for (float size : {32.0f, 24.0f, 16.0f}) {
                c.horizontal_wrapped([&](Ui& row) {
                    row.set_spacing({size > 20 ? 10.0f : 6.0f, 8});
                    for (std::uint8_t i = 0; i < kIconCount; ++i) {
                        // The box is 6 points larger than the icon, which leaves 3 on each side at
                        // all three sizes.
                        const Rect b = row.allocate({size + 6, size + 6});
                        // Icons 0, 5, 10 and so on take the accent colour, to show that the
                        // drawing follows the colour it is given.
                        paint_line_icon(i, row.painter(), b.center().x, b.center().y, size,
                                        i % 5 == 0 ? th.accent : th.text);
                    }
                });
            }
        });
    });
    root.child_rect(right, Layout::top_down(), [&](Ui& col) {
        col.set_spacing({10, 12});
        card(col, th, "Mascot", [&](Ui& c) {
            c.horizontal_wrapped([&](Ui& row) {
                row.set_spacing({4, 8});
                // The numbers 0 to 6 are cast straight to moods, so this bound has to follow the
                // enum when moods are added or removed.
                for (std::uint8_t m = 0; m < 7; ++m) {
                    const Rect r = row.allocate({84, 76});
                    draw_mascot(row.painter(), r, static_cast<MascotMood>(m), th.bg, th.text_muted,
                                0.0);
                }
                const Rect small = row.allocate({56, 56});
                draw_mascot(row.painter(), small, MascotMood::Idle, th.bg, th.text_muted, 0.0);
                const Rect blink = row.allocate({84, 76});
                // The times passed to the mascot are constants instead of a clock, so its
                // animation stands at the same moment in each run.
                draw_mascot(row.painter(), blink, MascotMood::Watching, th.bg, th.text_muted, 3.9);
                const Rect moving = row.allocate({84, 76});
                draw_mascot(row.painter(), moving, MascotMood::Alert, th.bg, th.text_muted, 1.1);
            });
            c.horizontal_centered([&](Ui& row) {
                const Rect t = row.allocate({260, 64});
                const Painter p = row.painter();
                std::vector<Vec2> wave;
                // Makes 25 points 10 apart, so the wave spans 240 of the 260 points with 10 free
                // at both ends.
                for (int i = 0; i <= 24; ++i)
                    wave.push_back({t.min.x + 10 + i * 10.0f,
                                    t.min.y + 20 + 10 * std::sin(static_cast<float>(i) * 0.5f)});
                ink_trail(p, wave, 8, th.accent, false);
                // The same wave is moved down and used again: its heights go from 10 to 30 at
                // first and from 38 to 58 now, still inside the 64 point box.
                for (Vec2& v : wave) v.y += 28;
                ink_trail(p, wave, 6, th.violet, true);
                // The silhouette: its outlines, then its mask.
                const Rect s = row.allocate({64, 64});
                // Takes the points by value and moves that copy to the box. Nothing is scaled, so
                // an outline keeps its own size in points.
                auto map = [&](std::vector<Vec2> pts) {
                    for (Vec2& q : pts) q = {s.min.x + q.x, s.min.y + q.y};
                    return pts;
                };
                // The head has to be filled first; the eyes are painted over it in the card's
                // colour and so look like holes.
                p.fill(map(mascot_head_outline()), th.accent);
                for (const auto& e : mascot_eye_outlines()) p.fill(map(e), th.surface);
                for (const auto& a : mascot_arm_outlines())
                    p.polyline(map(a), {kMascotArmHalfWidth * 2, th.accent});
                const Rect m = row.allocate({64, 64});
                p.rect_fill(m, Rounding::same(6), th.raised);
                // The whole texture fills a box of 64 points, its own size in pixels, and is
                // tinted with the accent colour beside the outlines for comparison. Without a
                // texture only the raised ground shows.
                if (mask) p.image(mask, m, {0, 0}, {1, 1}, th.accent);
            });
        });
        card(col, th, "Diagnostics", [&](Ui& c) {
            // The diagnostics label in its overlay frame.
            FrameStyle f;
            // Black at 190 of 255 lets some of the card through, as an overlay would.
            f.fill = at_alpha(kBlack, 190);
            f.rounding = Rounding::same(8);
            f.inner = {8, 8, 5, 5};
            c.horizontal([&](Ui& row) {
                // The two numbers belong together: 1000 / 16.7 is 59.88. The second label shows
                // how zeros are written.
                frame(row, f, [&](Ui& in) { fps_hud_label(in, 16.7f, 59.88f, tx[69]); });
                frame(row, f, [&](Ui& in) { fps_hud_label(in, 0.0f, 0.0f, tx[66]); });
            });
        });
    });
}

}  // namespace tavro::gallery
