#pragma once
// The cards of the Settings page, shared between the page's files: the card frame and
// heading every card uses, the switch row of a planned setting, and the section
// functions. Each section function draws its card and then carries out what the card's
// rows asked for in this frame (requests live for one frame only).
#include <cstddef>
#include <functional>
#include <string_view>

#include "app/app.h"
#include "app/gui_port.h"
#include "app/texts.h"
#include "ui/art/icons.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui::settings {

inline constexpr float kCardMargin = 18;
inline constexpr float kRowSpacing = 14;  // between the rows of a card

// A section card over the width available now: surface fill, a 1-point border inside the
// edge, radius 14, margin 18. The body's region fills the card, its rows 14 apart.
Rect section_card(Ui& ui, const Theme& th, float spacing_y, const std::function<void(Ui&)>& body);
// The card's heading row: the icon in its 24-point box, then the title.
void card_heading(Ui& ui, const Theme& th, Icon icon, std::string_view title);
// A setting that is live in preview mode only: its switch row there, its "soon" row
// with a link.
void planned_switch(Ui& ui, const Theme& th, const Texts& texts, bool live, std::size_t label,
                    std::size_t description, bool& value);
// True when the page shows the real settings (a network link exists).
inline bool real_mode(const app::App& app) {
    return app.net.has_value();
}

// Left column (or the first three cards).
void settings_general(app::App& app, Ui& ui, const Theme& th);
void settings_notifications(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& th, double now);
void settings_security(app::App& app, Ui& ui, const Theme& th, double now);
// Right column (or the next three).
void settings_appearance(app::App& app, Ui& ui, const Theme& th);
void settings_connection(app::App& app, Ui& ui, const Theme& th);
void settings_privacy(app::App& app, Ui& ui, const Theme& th);

// What the Advanced card asked of the page in this frame.
struct AdvancedAsks {
    bool restart = false;
    bool log_folder = false;
};
AdvancedAsks settings_advanced(app::App& app, Ui& ui, const Theme& th);

// The About card's body: mascot, wordmark, version, update check, credits and notes.
void about_section(Ui& ui, const Theme& th, double t, app::App& app, const Texts& texts);

}  // namespace tavro::ui::settings
