// Per-frame bookkeeping of the toolkit.
#include "ui/toolkit/toolkit.h"

#include <cmath>

namespace tavro::ui {

// Resets the per-frame state before the animation store and focus model start, closes the frame in
// end_frame, and keeps layout sizes by id across frames.
void Toolkit::begin_frame(double now, FrameInput input, float pixels_per_point, Rect screen) {
    now_ = now;
    input_ = std::move(input);
    ppp_ = pixels_per_point > 0 ? pixels_per_point : 1.0f;
    screen_ = screen;
    available_ = screen;
    repaint_ = false;
    size_changed_ = false;
    input_blocked_ = false;
    repaint_after_.reset();
    cursor_ = Cursor::Default;
    text_input_rect.reset();
    anim.begin_frame(now);
    focus.begin_frame(input_);
}

void Toolkit::end_frame() {
    focus.end_frame(input_);
    anim.end_frame();
    // Only remember_size renews an entry, reading it does not, so an id that is not laid out for
    // over ten seconds is dropped.
    std::erase_if(sizes_, [&](const auto& kv) { return now_ - kv.second.used > 10.0; });
}

void Toolkit::request_repaint_after(double seconds) {
    if (!(seconds > 0)) {
        repaint_ = true;
        return;
    }
    if (!repaint_after_ || seconds < *repaint_after_) repaint_after_ = seconds;
}

Vec2 Toolkit::remembered_size(Id id) const {
    auto it = sizes_.find(id);
    return it == sizes_.end() ? Vec2{0, 0} : it->second.size;
}

void Toolkit::remember_size(Id id, Vec2 size) {
    // A new id starts at zero, so its first real size counts as a change and brings another frame.
    auto [it, fresh] = sizes_.try_emplace(id, Remembered{{0, 0}, now_});
    it->second.used = now_;
    if (std::fabs(it->second.size.x - size.x) < 0.01f &&
        std::fabs(it->second.size.y - size.y) < 0.01f)
        return;
    it->second.size = size;
    size_changed_ = true;
}

}  // namespace tavro::ui
