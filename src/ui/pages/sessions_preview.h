#pragma once
// The Sessions page in preview mode: the sample sessions as a hub around the octopus, one
// ink arm to a card per session, and the view of one session (a sample desktop under a
// toolbar and a grip meter, or the recovery card of a session that lost its grip). Nothing
// here reaches the network; actions change App fields, open a dialog or show a toast.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/app.h"
#include "app/gui_port.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

void preview_sessions(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& th, double now);

// The dot colour of a session state: live, live and view-only, regripping, lost.
Rgba session_state_color(const Theme& th, std::uint8_t state);

// The grip meter of a live session by its round-trip time.
struct Grip {
    int bars = 0;  // of 4
    Rgba color;
    std::size_t text = 0;  // the level's label in the text table
};
Grip grip_level(const Theme& th, std::uint32_t latency_ms);

// The hub's places for `count` sessions in a room `width` wide: at most eight cards in two
// columns, rows 134 apart, and the hub's height.
struct HubLayout {
    float card_width = 0;
    float height = 0;
    std::size_t cards = 0;
    std::vector<Rect> rects;  // relative to the hub's top-left corner
};
HubLayout hub_layout(float width, std::size_t count);

// The 17 points of session i's arm from the hub's centre `c` to its card (pulled back
// and hanging lower when the session is lost).
std::vector<Vec2> arm_points(Vec2 c, const Rect& card, bool right_column, std::uint8_t state,
                             std::size_t i, double t);

}  // namespace tavro::ui
