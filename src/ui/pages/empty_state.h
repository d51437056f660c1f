#pragma once
// What the Chat, File-transfer and Sessions pages share: the empty state (the idle mascot
// above one line of text, centred in the page's area, with room for what a page adds below)
// and the look of their cards.
#include <functional>
#include <string_view>

#include "ui/art/theme.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Space above of clamp(available height / 2 - 140, 10, 140) (to 1/32 point), the 180 x 150
// mascot (mood Idle, still when motion is reduced), then `text` at 14 in Theme.text_muted.
// `below` draws further items into the same centred column.
void page_empty_state(Ui& ui, const Theme& th, double now, std::string_view text,
                      const std::function<void(Ui&)>& below = {});

// A card: fill Theme.surface, a 1-point Theme.border outline inside its edge, corner radius
// `radius`, inner margin `margin` on every side.
FrameStyle card_style(const Theme& th, float margin, float radius);

}  // namespace tavro::ui
