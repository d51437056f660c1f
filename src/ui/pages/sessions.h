#pragma once
// The Sessions page: the host session card and the viewer session with its remote view, or the
// preview sessions.
#include "app/app.h"
#include "app/gui_port.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Draws the page into `ui` (the page router's child area), including its own scroll area
// and the glue the router keeps for it; texts in the language of `app.lang`.
void sessions_page(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme, double now);

// "No open sessions" with the idle mascot and "Go to home"; shared by both modes.
void sessions_empty_state(app::App& app, Ui& ui, const Theme& theme, double now);

}  // namespace tavro::ui
