#pragma once
// The parsed command line as the application core takes it: built once per process by the
// start-up's parser (startup/launch_parse.h), which ignores unknown arguments.
#include <optional>
#include <string>
#include <utility>

#include "app/page.h"
#include "store/records.h"  // Lang

namespace tavro {

struct LaunchOptions {
    bool demo = false;
    bool demo_update = false;
    std::optional<std::string> demo_confirm;
    bool bench = false;
    bool fps = false;
    std::optional<bool> theme_dark;
    std::optional<Lang> lang;
    std::optional<bool> nav_open;
    std::optional<Page> page;
    std::optional<std::string> state;
    std::optional<std::string> shot;
    // Inner window size in points, unchecked: may be negative, zero, NaN or infinite.
    std::optional<std::pair<float, float>> size;
    std::optional<std::string> renderer;  // lower-cased ASCII
};

// Whether the options ask for preview mode: the sample data and no network.
inline bool preview_requested(const LaunchOptions& o) {
    return o.demo || o.page || o.theme_dark || o.nav_open || o.lang || o.state;
}

}  // namespace tavro
