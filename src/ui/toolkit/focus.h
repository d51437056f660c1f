#pragma once
// Keyboard focus: which widget id holds it, requests to move it, Tab and Shift+Tab
// through the focusable widgets in the order they were drawn, Escape to let go, and a
// per-frame lock that keeps Tab, the arrow keys and Escape with the focused widget
// (the remote view uses it so these keys reach the other computer). The focus ring is
// shown only for focus that came from the keyboard or a request, not from a click.
#include <vector>

#include "ui/toolkit/anim.h"
#include "ui/toolkit/input.h"

namespace tavro::ui {

class FocusModel {
  public:
    // A primary-button press lets go of the focus; the widget under the pointer may
    // take it again while it is drawn.
    void begin_frame(const FrameInput& in);
    // Tab, Shift+Tab and Escape of this frame, unless locked; remembers the order.
    void end_frame(const FrameInput& in);

    Id focused() const { return focused_; }
    bool has_focus(Id id) const { return id != 0 && focused_ == id; }
    bool ring_visible() const { return visible_; }

    // Focus moves to `id` at once; `show_ring` for keyboard-like moves.
    void request(Id id, bool show_ring = true);
    // Taken by a pointer (a click into a text field): no ring.
    void take(Id id) { request(id, false); }
    void surrender(Id id);
    void clear();

    // Widgets that can hold the focus say so every frame, in drawing order.
    void register_focusable(Id id);
    void lock_keys() { locked_ = true; }
    bool locked() const { return locked_; }

    // The id Tab moved the focus to in the last frame (text fields activate on it).
    bool moved_by_keyboard(Id id) const { return id != 0 && keyboard_target_ == id; }

  private:
    Id focused_ = 0;
    bool visible_ = false;
    bool locked_ = false;
    Id keyboard_target_ = 0;
    int absent_ = 0;
    std::vector<Id> order_, last_order_;
};

}  // namespace tavro::ui
