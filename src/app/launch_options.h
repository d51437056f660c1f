#pragma once
// The parsed command line. Built once per process; unknown arguments are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/records.h"  // Lang

namespace tavro {

enum class Page : std::uint8_t { Home = 0, Sessions = 1, Transfer = 2, Chat = 3, Settings = 4 };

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

// Never fails: anything unrecognised is skipped.
LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// "--size=" value: "<W>x<H>", both halves complete decimal floats (inf/nan allowed).
std::optional<std::pair<float, float>> parse_size_value(const std::string& value);

// A–Z turned into a–z, every other byte unchanged (renderer names).
std::string ascii_lower(std::string_view s);

// Page named in Turkish or English; nothing for any other text.
std::optional<Page> page_from_name(const std::string& name);

}  // namespace tavro
