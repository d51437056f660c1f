// Settings rows, the switch and the scale slider.
#include "ui/widgets/settings_rows.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/form.h"

namespace tavro::ui {

namespace {

// Shared by the switch and by toggle_row, which keeps this width free beside its texts.
const Vec2 kSwitchSize{42, 24};
// Indexes into the Texts table; they must follow its order, as must the segment indexes written
// out in the rows below.
constexpr std::size_t kTextSoon = 241, kTextLogLevel = 154, kTextQuality = 159,
                      kTextRelayServer = 160, kTextInterfaceScale = 132;

// Joins the two with a middle dot: "Quality" and "soon" give "Quality · soon". An empty part still
// leaves the dot.
std::string soon_label(std::string_view label, std::string_view soon) {
    std::string s(label);
    s += " \xC2\xB7 ";  // U+00B7
    s += soon;
    return s;
}

// Draws a choice that can't be used yet. The label stays outside the faded scope and keeps full
// strength; only the segments are dimmed and disabled.
void disabled_choice(Ui& ui, const Theme& th, std::string_view label, std::string_view soon,
                     std::span<const std::string_view> segments) {
    ui.vertical([&](Ui& col) {
        col.set_spacing_y(8);
        col.label(soon_label(label, soon), row_label_font(), th.text);
        col.scope([&](Ui& faded) {
            faded.set_opacity(0.55f);
            faded.disable();
            std::size_t first = 0;  // made anew every frame: nothing is read or written
            segmented_control(faded, th, segments, first);
        });
    });
}

}  // namespace

FontId row_label_font() {
    return semibold(13.5f);
}

Response note_label(Ui& ui, Rgba color, std::string_view text) {
    return ui.label(text, proportional(12.0f), color);
}

Response card_title(Ui& ui, Rgba color, std::string_view title) {
    return ui.label(title, semibold(16.0f), color);
}

// Places the icon's box and the title as two items in turn, so the caller's layout decides whether
// they sit side by side.
void section_icon(Ui& ui, std::uint8_t icon, const Theme& th, std::string_view title) {
    const Rect box = ui.allocate({24, 24});
    paint_line_icon(icon, ui.painter(), box.center().x, box.center().y, 20, th.text_muted);
    card_title(ui, th.text, title);
}

// Flips `value` on a click. `changed` is only ever set, never cleared, so one flag can gather
// several switches; the caller starts it at false.
Response toggle_switch(Ui& ui, const Theme& th, bool& value, bool& changed) {
    Response r = ui.allocate_exact(kSwitchSize, Sense::clicks());
    if (r.clicked) {
        value = !value;
        r.changed = true;
        changed = true;
    }
    // Read after the click, so the animation heads for the new side in the same frame.
    const float target = value ? 1.0f : 0.0f;
    const float t = th.reduce_motion ? target
                                     : ui.tk().anim.animate_value(
                                           hash_id(r.id, std::uint64_t{0x5717C4}), target, 0.14f);
    const Painter p = ui.painter();
    const Rounding round = Rounding::same(12);
    if (t > 0.01f) {
        // The accent fades in as the plain box fades out. At t = 0.25 the accent is scaled by 63
        // and the box below by 191.
        const auto a = static_cast<std::uint8_t>(std::clamp(255.0f * t, 0.0f, 255.0f));
        p.rect_fill(r.rect, round, scaled(th.accent, a));
    }
    const auto b = static_cast<std::uint8_t>(std::clamp(255.0f * (1.0f - t), 0.0f, 255.0f));
    p.rect(r.rect, round, scaled(th.raised, b), {1.0f, scaled(th.border, b)}, StrokeKind::Inside);
    // The knob's centre stays 12 from both ends, half the height, so it travels 42 - 24 = 18
    // points; at t = 0.25 it has moved 4.5.
    const float x0 = r.rect.min.x + 12, x1 = r.rect.max.x - 12;
    p.disc({x0 + (x1 - x0) * t, r.rect.center().y}, 8.5f,
           t > 0.5f ? kWhite : blend_color(th.text_muted, th.text, 0.5f));
    if (r.has_focus && ui.tk().focus.ring_visible() && ui.tk().input().window_has_focus())
        focus_ring(p, r.rect, 12, th);
    if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    return r;
}

// Lays out the texts at the left and the switch at the right edge. Like toggle_switch, it only
// ever sets `changed`.
void toggle_row(Ui& ui, const Theme& th, std::string_view label, std::string_view description,
                bool& value, bool& changed) {
    ui.horizontal_centered([&](Ui& row) {
        // The texts wrap short of the switch, so a long description never runs under it.
        const float room = std::max(row.available_width() - kSwitchSize.x - row.spacing().x, 0.0f);
        // The width is bounded so that the texts wrap, the height unbounded so that they may take
        // as many lines as they need. With 400 available and a spacing of 8 the room is 400 - 42 -
        // 8 = 350.
        row.child_sized({room, std::numeric_limits<float>::infinity()}, Layout::top_down(),
                        [&](Ui& col) {
                            col.label(label, row_label_font(), th.text);
                            note_label(col, th.text_muted, description);
                        });
        row.right_to_left([&](Ui& right) {
            bool flipped = false;
            toggle_switch(right, th, value, flipped);
            if (flipped) changed = true;
        });
    });
}

// Reuses toggle_row whole, so its label and description fade along with the switch, unlike the
// label in disabled_choice.
void soon_row(Ui& ui, const Theme& th, std::string_view soon_word, std::string_view label,
              std::string_view description) {
    ui.scope([&](Ui& faded) {
        faded.set_opacity(0.55f);
        faded.scope([&](Ui& deaf) {
            deaf.disable();
            // Made anew in each frame, so the switch is drawn in its off position.
            bool off = false, ignored = false;  // thrown away after this frame
            toggle_row(deaf, th, soon_label(label, soon_word), description, off, ignored);
        });
    });
}

// Writes `selected` through segmented_control and returns true only in the frame another segment
// is chosen.
bool choice_row(Ui& ui, const Theme& th, std::string_view label,
                std::span<const std::string_view> segments, std::size_t& selected) {
    bool changed = false;
    ui.vertical([&](Ui& col) {
        col.set_spacing_y(8);
        col.label(label, row_label_font(), th.text);
        changed = segmented_control(col, th, segments, selected);
    });
    return changed;
}

void log_level_row_disabled(Ui& ui, const Theme& th, const Texts& tx) {
    // The order here is the order of the segments on screen. The array needs to live only for this
    // call, as the row is drawn at once.
    const std::string_view segs[] = {tx[302], tx[303], tx[304], tx[305]};
    disabled_choice(ui, th, tx[kTextLogLevel], tx[kTextSoon], segs);
}

void quality_row_disabled(Ui& ui, const Theme& th, const Texts& tx) {
    const std::string_view segs[] = {tx[298], tx[299], tx[300], tx[301]};
    disabled_choice(ui, th, tx[kTextQuality], tx[kTextSoon], segs);
}

// Shows the address in a real text field so that it looks like the other inputs, but disabled both
// through the Ui and by the field's own argument.
void relay_server_row_disabled(Ui& ui, const Theme& th, const Texts& tx,
                               std::string_view relay_address) {
    ui.vertical([&](Ui& col) {
        col.set_spacing_y(8);
        col.label(soon_label(tx[kTextRelayServer], tx[kTextSoon]), row_label_font(), th.text);
        col.scope([&](Ui& faded) {
            faded.set_opacity(0.55f);
            faded.disable();
            // text_field needs a string it may edit; a copy made for this frame keeps the caller's
            // address out of its reach.
            std::string copy(relay_address);
            text_field(faded, th, copy, "", static_cast<std::uint8_t>(Icon::Link), true,
                       std::nullopt, false);
        });
    });
}

void scale_row(Ui& ui, const Theme& th, const Texts& tx, float scale) {
    ui.horizontal_centered([&](Ui& row) {
        row.label(tx[kTextInterfaceScale], row_label_font(), th.text, false);
        row.right_to_left([&](Ui& right) {
            // The sign comes first and the digits are written after it: 1.25 becomes "%125". The
            // 24 characters hold the sign and any 64-bit number.
            char buf[24] = "%";
            // A NaN or infinite scale shows as 0, since rounding it would give no defined number.
            const long pct = std::isfinite(scale) ? std::lround(scale * 100.0f) : 0;
            auto [p, ec] = std::to_chars(buf + 1, buf + sizeof buf, pct);
            // to_chars writes no terminator, so the length has to come from its end pointer.
            right.label(std::string_view(buf, static_cast<std::size_t>(p - buf)),
                        proportional(12.5f), th.text_muted, false);
        });
    });
}

// Works in whole percent and writes `scale` back only on a change. The number above the slider is
// drawn first, so during a drag it shows the new value one frame later.
bool scale_slider(Ui& ui, const Theme& th, const Texts& tx, float& scale) {
    bool changed = false;
    ui.vertical([&](Ui& col) {
        col.set_spacing_y(6);
        scale_row(col, th, tx, scale);
        // A scale that isn't finite starts from 100 here.
        int v = std::isfinite(scale) ? static_cast<int>(std::lround(scale * 100.0f)) : 100;
        // The slider clamps even without input: a scale of 1.5 comes in as 150, leaves as 130 and
        // counts as a change, so `scale` becomes 1.3. A value inside the range but off the grid,
        // such as 102, stays until the user moves it.
        if (snapped_slider(col, v, 90, 130, 5, col.available_width() - 20)) {
            scale = static_cast<float>(v) / 100.0f;
            changed = true;
        }
    });
    return changed;
}

bool snapped_slider(Ui& ui, int& value, int min, int max, int step, float width) {
    // An empty range or a step of zero would lead to a division by zero below; nothing is drawn
    // and `value` is left alone.
    if (max <= min || step <= 0) return false;
    const Visuals& vis = ui.tk().visuals;
    const float w = std::max(width, 40.0f);
    const float h = 22, knob = 8;
    Response r = ui.allocate_exact({w, h}, Sense::drags());
    // The knob's centre stays one radius inside both ends, so the disc never sticks out of the
    // rect.
    const float left = r.rect.min.x + knob, right = r.rect.max.x - knob;
    int v = value;
    if (r.held) {
        if (const auto ptr = ui.tk().input().pointer) {
            // With 200 points of travel and the range 90 to 130 in steps of 5, a pointer 85 in
            // gives t = 0.425 and a raw value of 107; 17 / 5 = 3.4 rounds to 3 steps, so v is 105.
            const float t = std::clamp((ptr->x - left) / std::max(right - left, 1.0f), 0.0f, 1.0f);
            const float raw = static_cast<float>(min) + t * static_cast<float>(max - min);
            v = min + static_cast<int>(std::lround((raw - static_cast<float>(min)) / step)) * step;
        }
    } else if (r.has_focus && !ui.tk().focus.locked()) {
        // The arrow keys count only while the slider has focus, isn't being dragged and the focus
        // isn't locked.
        const FrameInput& in = ui.tk().input();
        if (in.key_pressed(Key::ArrowLeft) || in.key_pressed(Key::ArrowDown)) v -= step;
        if (in.key_pressed(Key::ArrowRight) || in.key_pressed(Key::ArrowUp)) v += step;
        // Puts a value that was off the grid back on it: from 102, Right gives 107, which snaps to
        // 105, and Left gives 97, which snaps to 95.
        if (v != value)
            v = min + static_cast<int>(std::lround(static_cast<float>(v - min) / step)) * step;
    }
    // Rounding can pass the end when the range isn't a multiple of the step: with 0 to 10 in steps
    // of 4, the far end rounds to 12 and is brought back to 10.
    v = std::clamp(v, min, max);
    const bool changed = v != value;
    value = v;
    const WidgetVisual& st = r.held ? vis.active : r.hovered ? vis.hovered : vis.inactive;
    const Painter p = ui.painter();
    const float cy = r.rect.center().y;
    const Rect rail{{r.rect.min.x, cy - 3}, {r.rect.max.x, cy + 3}};
    p.rect(rail, Rounding::same(3), vis.inactive.fill, vis.inactive.bg_stroke, StrokeKind::Inside);
    // Taken from the snapped value, not the pointer, so the knob moves from step to step: 105 in
    // 90 to 130 sits at 0.375 of the travel.
    const float t =
        std::clamp(static_cast<float>(v - min) / static_cast<float>(max - min), 0.0f, 1.0f);
    const Vec2 c{left + (right - left) * t, cy};
    p.disc(c, knob, st.fill);
    // Falls back to the foreground colour when the background stroke is fully transparent, so the
    // knob keeps an outline.
    p.circle(c, knob - 0.5f,
             {1.0f, st.bg_stroke.color.a ? st.bg_stroke.color : st.fg_stroke.color});
    if (r.has_focus && ui.tk().focus.ring_visible())
        p.circle(c, knob + 2, {2.0f, vis.selection_stroke.color});
    if (r.hovered || r.held) ui.tk().set_cursor(Cursor::PointingHand);
    return changed;
}

}  // namespace tavro::ui
