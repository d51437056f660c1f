#pragma once
// The start-up function: options, renderer choice, the display check, the isolated home
// of size and screenshot runs, the shared store, the window record, the GUI, the exit
// work, and the fallback relaunch when the renderer fails.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/launch_options.h"
#include "store/store.h"
#include "ui/host/host.h"

namespace tavro {

// Builds the application object inside the window, once. `store` is the shared store in
// a normal run and none in an isolated one (which then opens its own).
using AppFactory =
    std::function<std::unique_ptr<ui::GuiApp>(ui::Frame&, std::shared_ptr<Store>, LaunchOptions)>;

// Runs the GUI until its window closes, then flushes the store and removes an isolated
// home. Does not return when the renderer fails (the process relaunches itself with the
// next renderer or ends with the fatal report) or when there is no display to show a
// window on (fatal report, exit code 1).
// TAVRO_FAIL_RENDERER (comma-separated names) makes the named renderers fail at once,
// so tests can walk the fallback chain.
void run(const std::vector<std::string>& args, const AppFactory& make_app);

// The process-wide store that start-up opened; none before.
std::shared_ptr<Store> global_store();

// Ends the process with `code` without static destructors (threads may still run), after
// flushing the standard streams; sanitizer builds check for leaks first.
[[noreturn]] void end_process(int code);

}  // namespace tavro
