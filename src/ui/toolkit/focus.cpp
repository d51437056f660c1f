// Focus moves by keyboard, pointer and request.
#include "ui/toolkit/focus.h"

#include <algorithm>

namespace tavro::ui {

// Tracks the focused widget across a frame in three steps. begin_frame() drops the lock and the
// old drawing order, and lets go of the focus on a primary press; widgets then register, request
// or lock while they are drawn; end_frame() applies Tab and Escape to the order just collected. It
// therefore has to run after the last widget.
void FocusModel::begin_frame(const FrameInput& in) {
    locked_ = false;
    order_.clear();
    for (const InputEvent& e : in.events)
        if (const auto* b = std::get_if<PointerButtonEvent>(&e))
            if (b->pressed && b->button == PointerButton::Primary) clear();
}

void FocusModel::request(Id id, bool show_ring) {
    focused_ = id;
    visible_ = id != 0 && show_ring;
}

void FocusModel::surrender(Id id) {
    if (id != 0 && focused_ == id) clear();
}

void FocusModel::clear() {
    focused_ = 0;
    visible_ = false;
}

void FocusModel::register_focusable(Id id) {
    if (id != 0) order_.push_back(id);
}

void FocusModel::end_frame(const FrameInput& in) {
    keyboard_target_ = 0;
    const bool drawn = std::find(order_.begin(), order_.end(), focused_) != order_.end();
    const bool drawn_before =
        std::find(last_order_.begin(), last_order_.end(), focused_) != last_order_.end();
    // A focused widget that was drawn in neither of two frames has gone (a request may
    // name a widget of the next frame, so one frame without it is allowed).
    if (focused_ != 0 && !drawn && !drawn_before && absent_ > 0) clear();
    absent_ = focused_ != 0 && !drawn ? absent_ + 1 : 0;
    last_order_ = order_;
    // The check for vanished widgets comes before this, so a lock does not keep focus on a widget
    // that is gone.
    if (locked_) return;
    for (const InputEvent& e : in.events) {
        const auto* k = std::get_if<KeyEvent>(&e);
        if (!k || !k->pressed) continue;
        if (k->key == Key::Escape || k->physical == Key::Escape) {
            clear();
        } else if ((k->key == Key::Tab || k->physical == Key::Tab) && !order_.empty()) {
            const auto it = std::find(order_.begin(), order_.end(), focused_);
            std::size_t next;
            if (it == order_.end()) {
                next = k->mods.shift ? order_.size() - 1 : 0;
            } else {
                const auto i = static_cast<std::size_t>(it - order_.begin());
                // Adding the size first keeps the unsigned index from wrapping below zero: from 0
                // of 3, Shift+Tab gives (0 + 3 - 1) % 3 = 2.
                next = k->mods.shift ? (i + order_.size() - 1) % order_.size()
                                     : (i + 1) % order_.size();
            }
            request(order_[next], true);
            keyboard_target_ = order_[next];
        }
    }
}

}  // namespace tavro::ui
