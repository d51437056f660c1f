#pragma once
// The preview mode's simulations, run by the UI frame each frame: an outgoing attempt
// becomes a live sample session 4.8 s after it first showed, and the sample transfers
// move at 4 % a second, one at a time. Neither runs in a screenshot run, so its picture
// does not depend on time. Pure state changes on the App; the redraws they need are
// returned.
#include <optional>

#include "app/app.h"

namespace tavro::ui {

inline constexpr double kPreviewConnectSeconds = 4.8;

// Stamps a new attempt's start and, in preview mode, completes it after 4.8 s. True
// whenever an attempt existed at the start of the frame (the outgoing card animates
// every frame; the frame that completes it opens the Sessions page).
bool tick_outgoing(app::App& app, double now);

// One step of the sample transfers; the delay of the next redraw while one is moving on
// the Transfer page.
std::optional<double> tick_preview_transfers(app::App& app, double now);

}  // namespace tavro::ui
