#pragma once
// The start-up function: options, renderer choice, window, and the fallback relaunch
// when the renderer fails.
#include <string>
#include <vector>

namespace tavro {

// Runs the GUI until its window closes. Does not return when the renderer fails:
// the process relaunches itself with the next renderer or ends with the fatal report.
// TAVRO_FAIL_RENDERER (comma-separated names) makes the named renderers fail at once,
// so tests can walk the fallback chain.
void run(const std::vector<std::string>& args);

}  // namespace tavro
