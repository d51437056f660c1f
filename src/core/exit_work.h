#pragma once
// Work that the end of a run must do however the program ends normally: start-up's own
// (the store flushed, an isolated home removed, TAVRO_HOME given back) and an unfinished
// update download removed. The window's close runs it once before start-up returns or
// relaunches; the self-update runs it before it starts the new version, so that version
// starts as the user started this one and nothing of this run is left behind.
#include <functional>

namespace tavro {

// Adds one piece; pieces run in the reverse order they were added (the last made first
// undone), each once.
void add_exit_work(std::function<void()> work);

// Runs and drops every piece added so far; a piece added later runs at the next call.
// Thread-safe; a piece must not call this itself.
void run_exit_work();

}  // namespace tavro
