#pragma once
// ui/pages/: the pages of the window (Home, Sessions, File transfer, Chat, Settings), a
// page or card to a file, each reading the application core's state and the theme.
//
// The Home page: this computer, the connect form, tips and recent connections, or the
// outgoing-connection card while an attempt runs.
#include "app/app.h"
#include "app/gui_port.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Draws the page into `ui` (the page router's child area), including its own scroll area
// and the glue the router keeps for it; texts in the language of `app.lang`.
void home_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme, double now);

}  // namespace tavro::ui
