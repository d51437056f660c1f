#pragma once
// Whether the main window's geometry is tracked and saved. Off when the process starts;
// start-up switches it on, before the GUI runs, in normal mode (one loop serves every
// renderer, so each reads and writes the record). Nothing switches it off again.

namespace tavro {

bool window_tracking();
void enable_window_tracking();

}  // namespace tavro
