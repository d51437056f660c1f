#pragma once
// The remote screen of the viewer session: the "remote_screen" texture fitted into the
// view, the remote cursor over it, and the local keyboard and mouse sent to the host
// while this side has control.
#include <cstdint>

#include "app/app.h"
#include "app/gui_port.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace tavro::ui {

// The content of the window in remote-screen-only mode. Draws nothing without a link.
void remote_screen_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme,
                        bool in_control, bool capture_blocked, double now, std::uint32_t sid);

// The view inside the Sessions page's viewer card, taking the room `ui` gives it.
void embedded_remote_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme,
                          bool in_control, bool capture_blocked, double now, std::uint32_t sid);

}  // namespace tavro::ui
