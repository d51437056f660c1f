#pragma once
// The central panel right of the rail: the page header with the page's subtitle, then
// the current page in a child area that slides up 14 points and fades in over 0.16 s
// after every page change. The router is only that fade and the choice of page: each
// page draws its own scroll area and keeps its own glue.
#include <string>

#include "app/app.h"
#include "ui/art/theme.h"
#include "ui/shell/shell_port.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Sessions in use: the preview list's length, else the occupied session slots (0 to 2).
std::uint32_t sessions_in_use(const app::App& app);

std::string page_subtitle(const app::App& app);

// eased = 1 - (1 - t)^3 of t = (now - changed_at) / 0.16, 1 with reduced motion.
float page_transition(double now, double changed_at, bool reduce_motion);

void central_panel(app::App& app, ShellPort& port, Ui& ui, const Theme& theme, double now);

void page_router(float fade, app::App& app, ShellPort& port, Ui& ui, const Theme& theme,
                 double now);

}  // namespace tavro::ui
