#pragma once
// A plain view of the application state, in the window until the shell and its pages
// take its place: this computer's ID, the relay state, the one-time password (masked),
// the sessions with their chat lines, an incoming request, the recents, the toasts and
// the remote screen.
#include "app/app.h"
#include "ui/host.h"

namespace tavro::ui {

void draw_status_view(app::App& app, Frame& f);

}  // namespace tavro::ui
