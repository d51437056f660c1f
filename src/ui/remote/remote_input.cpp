// One frame of remote input: releases when capture stops, then the frame's keys,
// buttons and wheel in event order, then at most one pointer move, rate-limited but
// never lost.
#include "ui/remote/remote_input.h"

#include <algorithm>
#include <cmath>

#include "common/overload.h"
#include "ui/remote/remote_keys.h"

namespace tavro::ui {

namespace {

using proto::RemoteInput;
using Pos = std::pair<std::uint16_t, std::uint16_t>;

std::uint16_t fraction(float pos, float min, float max) {
    const float size = max - min;
    if (!(size > 0)) return 0;
    const double t = std::clamp(static_cast<double>(pos - min) / size, 0.0, 1.0);
    // NaN positions end here as 0 too: clamp keeps NaN, the comparison below does not.
    const double v = std::round(t * 65535.0);
    return v >= 0 ? static_cast<std::uint16_t>(std::min(v, 65535.0)) : 0;
}

std::int16_t wheel_units(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32767.0, 32767.0));
}

std::optional<std::uint8_t> button_index(PointerButton b) {
    switch (b) {
        case PointerButton::Primary:
            return 0;
        case PointerButton::Secondary:
            return 1;
        case PointerButton::Middle:
            return 2;
        default:
            return std::nullopt;
    }
}

// Builds the output; every item also updates the record of what the host holds.
struct Out {
    app::ViewerState& v;
    std::vector<RemoteInput> items;

    void add(const RemoteInput& item) {
        host::update_pressed_inputs(v.pressed, item);
        items.push_back(item);
    }
    void move_to(Pos p, double now) {
        v.last_sent_pos = p;
        v.last_move_sent = now;
        v.pending_move.reset();
        add(proto::input::MouseMove{p.first, p.second});
    }
};

Pos as_pos(const proto::input::MouseMove& m) {
    return {m.x, m.y};
}

}  // namespace

proto::input::MouseMove normalize_position(Vec2 pos, const Rect& frame) {
    return {fraction(pos.x, frame.min.x, frame.max.x), fraction(pos.y, frame.min.y, frame.max.y)};
}

std::optional<proto::input::Wheel> wheel_item(const WheelEvent& e) {
    const double m = e.unit == WheelUnit::Point ? 2.4 : e.unit == WheelUnit::Line ? 120.0 : 360.0;
    // The toolkit's positive horizontal delta scrolls left; the item's positive dx right.
    const proto::input::Wheel w{wheel_units(-static_cast<double>(e.delta.x) * m),
                                wheel_units(static_cast<double>(e.delta.y) * m)};
    if (w.dx == 0 && w.dy == 0) return std::nullopt;
    return w;
}

std::vector<RemoteInput> collect_remote_input(app::ViewerState& v, Toolkit& tk,
                                              const Response& view, const Rect& frame_rect,
                                              bool capture_blocked, double now) {
    const FrameInput& in = tk.input();
    // 1. Capture gate.
    const bool active = v.texture && *v.texture && !capture_blocked && in.window_has_focus();
    const bool focused = active && tk.focus.has_focus(view.id);
    // 2. Tab, the arrows and Escape stay with the view and reach the host; no input
    // method may take the keys meant for the other computer.
    if (focused) {
        tk.focus.lock_keys();
        tk.text_input_rect.reset();
    }
    // 3. Release when capture stops.
    Out out{v, {}};
    if ((v.had_focus && !focused) || (!v.had_focus && !active))
        out.items = app::take_held_input_releases(v);
    v.had_focus = focused;
    if (!active) return std::move(out.items);

    // 4. Pointer inside the picture.
    const bool inside = in.pointer && frame_rect.contains(*in.pointer) && view.hovered;

    // 5. The frame's events in order.
    for (const InputEvent& e : in.events) {
        std::visit(Overload{
                       [&](const CopyEvent&) {
                           if (focused) out.add(proto::input::Key{0, 1, 0x2E});
                       },
                       [&](const CutEvent&) {
                           if (focused) out.add(proto::input::Key{0, 1, 0x2D});
                       },
                       [&](const PasteEvent&) {
                           if (focused) out.add(proto::input::Key{0, 1, 0x2F});
                       },
                       [&](const KeyEvent& k) {
                           if (!focused) return;
                           if (const auto item = key_event_item(k)) out.add(*item);
                       },
                       [&](const PointerButtonEvent& b) {
                           const auto index = button_index(b.button);
                           if (!index) return;
                           if (b.pressed ? !(frame_rect.contains(b.pos) && view.hovered)
                                         : !v.buttons_down[*index])
                               return;
                           // The host's pointer stands where the click happened, whatever the
                           // rate limit held back.
                           const Pos p = as_pos(normalize_position(b.pos, frame_rect));
                           if (v.last_sent_pos == p)
                               v.pending_move.reset();
                           else
                               out.move_to(p, now);
                           out.add(proto::input::MouseButton{
                               *index, b.pressed ? std::uint8_t{1} : std::uint8_t{0}});
                           v.buttons_down[*index] = b.pressed ? 1 : 0;
                       },
                       [&](const WheelEvent& w) {
                           if (!inside) return;
                           if (const auto item = wheel_item(w)) out.add(*item);
                       },
                       [](const auto&) {},
                   },
                   e);
    }

    // 6. One pointer move at the end of the frame.
    if (inside) {
        const Pos p = as_pos(normalize_position(*in.pointer, frame_rect));
        if (v.last_sent_pos == p)
            v.pending_move.reset();
        else if (v.last_sent_pos && now - v.last_move_sent < kMoveInterval)
            v.pending_move = p;
        else
            out.move_to(p, now);
    } else if (v.pending_move && !(now - v.last_move_sent < kMoveInterval)) {
        out.move_to(*v.pending_move, now);
    }
    return std::move(out.items);
}

}  // namespace tavro::ui
