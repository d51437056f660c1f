#pragma once
// ui/shell/: the shell around the pages: the UI frame, the rail, the banners, the dialogs
// and toasts, the page router and the window-chrome steps.
//
// The UI frame: once per redraw, right after the application core's per-frame logic, the
// whole window is rebuilt from the App. In normal mode: zoom, the close request (asked
// about while a session is open), theme and style, the preview simulations, the icon
// spin, the rail, the host banner, the central panel with the page, the two dialogs, the
// notices, the ink burst, the toasts and the diagnostics. In remote-screen-only mode the
// remote screen fills the window under a toolbar that shows at the top edge and hides a
// second after the pointer leaves it (unless pinned); Ctrl+Alt+Pause leaves the mode.
#include "app/app.h"
#include "ui/art/theme.h"
#include "ui/shell/chrome.h"
#include "ui/shell/shell_port.h"

namespace tavro::ui {

// What the shell keeps beside the App: the styles of the two themes and the spin frames.
struct ShellState {
    StyleBook styles;
    SpinCache spin;
};

void app_ui(app::App& app, ShellPort& port, ShellState& state);

// The close request of this pass while a session is open (outside preview mode, until
// the quit is confirmed): the close is cancelled and "Close Tavro?" opens. True then.
// The UI frame runs it; a pass that draws nothing (a minimised window) runs it alone.
bool intercept_close(app::App& app, ShellPort& port);

}  // namespace tavro::ui
