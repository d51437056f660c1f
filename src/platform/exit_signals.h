#pragma once
// SIGTERM and SIGINT as an orderly end: the first one calls `on_signal` from a thread of
// its own ("tavro-signals"), so the program saves, flushes and hangs up without asking;
// a second one ends the process at once (the default action is back by then).
#include <functional>

namespace tavro::platform {

// False when the handlers could not be installed.
bool install_exit_signals(std::function<void()> on_signal);

}  // namespace tavro::platform
