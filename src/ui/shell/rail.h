#pragma once
// The navigation rail at the left of the window: the logo (the mascot's silhouette and,
// when wide enough, the wordmark), one row per page with its icon, name, badge and
// selection marker, a flexible gap, the tappable mascot, and the theme and collapse
// buttons. It changes nothing itself: it reports its clicks, and the UI frame applies
// them once the panel is drawn.
#include <cstdint>

#include "app/page.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

inline constexpr float kRailOpenWidth = 208, kRailClosedWidth = 68;

struct RailInput {
    double now = 0;
    float width = kRailClosedWidth;  // the animated width of this frame
    std::uint32_t sessions_badge = 0;
    std::uint32_t chat_badge = 0;
    bool dark = true, nav_open = false;
    Page page = Page::Home;
};

struct RailClicks {
    std::uint8_t page = 255;  // 255: none
    bool mascot = false, theme = false, collapse = false;
};

// 0 at 110 points and below, 1 from 180.
float rail_open_fraction(float width);

void nav_rail(Ui& ui, const Theme& th, const Texts& tx, const RailInput& in, RailClicks& out);

// A 44-point row with a hover tint, an icon at its left and a tooltip.
Response nav_icon_button(Ui& ui, const Theme& th, std::uint8_t icon, std::string_view tooltip);

}  // namespace tavro::ui
