#pragma once
// The start-up function: options, renderer choice, window, and the fallback relaunch
// when the renderer fails.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "startup/launch_options.h"
#include "ui/host.h"

namespace tavro {

// Runs the GUI until its window closes. Does not return when the renderer fails:
// the process relaunches itself with the next renderer or ends with the fatal report.
// TAVRO_FAIL_RENDERER (comma-separated names) makes the named renderers fail at once,
// so tests can walk the fallback chain.
// `make_app` builds the application object inside the window, once, and receives the
// parsed options to keep.
using AppFactory = std::function<std::unique_ptr<ui::GuiApp>(ui::Frame&, LaunchOptions)>;
void run(const std::vector<std::string>& args, const AppFactory& make_app);

}  // namespace tavro
