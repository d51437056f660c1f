#pragma once
// The Sessions page: the host session card and the viewer session with its remote view, or the
// preview sessions.
#include "app/app.h"
#include "app/gui_port.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace tavro::ui {

// Draws the page into `ui` (the page router's child area), including its own scroll area
// and the glue the router keeps for it; texts in the language of `app.lang`.
void sessions_page(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme, double now);

}  // namespace tavro::ui
