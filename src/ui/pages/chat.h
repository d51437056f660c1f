#pragma once
// The Chat page: the conversation chosen for the page, its messages and the input row.
#include "app/app.h"
#include "app/gui_port.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Draws the page into `ui` (the page router's child area), including its own scroll area
// and the glue the router keeps for it; texts in the language of `app.lang`.
void chat_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme, double now);

}  // namespace tavro::ui
