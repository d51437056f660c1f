// The shared empty state and card look of the session pages.
#include "ui/pages/empty_state.h"

#include <algorithm>

#include "ui/art/mascot.h"

namespace tavro::ui {

void page_empty_state(Ui& ui, const Theme& th, double now, std::string_view text,
                      const std::function<void(Ui&)>& below) {
    // Half the free height less 140, kept within bounds: 400 points give 60, 600 would give 160
    // and stop at 140, and 200 would give -40 and become 10.
    const float space =
        round_to_32nd(std::clamp(ui.available_size().y * 0.5f - 140, 10.0f, 140.0f));
    ui.centered_column([&](Ui& col) {
        col.add_space(space);
        const Rect m = col.allocate({180, 150});
        draw_mascot(col.painter(), m, MascotMood::Idle, th.bg, th.text_muted,
                    th.reduce_motion ? 0.0 : now);
        col.label(text, proportional(14), th.text_muted);
        // The default `below` is an empty std::function, and calling that would throw, so it is
        // tested first.
        if (below) below(col);
    });
}

FrameStyle card_style(const Theme& th, float margin, float radius) {
    FrameStyle s;
    s.fill = th.surface;
    s.stroke = {1.0f, th.border};
    s.rounding = Rounding::same(radius);
    s.inner = Margin::same(margin);
    return s;
}

}  // namespace tavro::ui
