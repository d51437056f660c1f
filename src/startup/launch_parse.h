#pragma once
// The command-line parser behind the launch options; unknown arguments are ignored.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/launch_options.h"

namespace tavro {

// Never fails: anything unrecognised is skipped.
LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// "--size=" value: "<W>x<H>", both halves complete decimal floats (inf/nan allowed).
std::optional<std::pair<float, float>> parse_size_value(const std::string& value);

// A–Z turned into a–z, every other byte unchanged (renderer names).
std::string ascii_lower(std::string_view s);

// Page named in Turkish or English; nothing for any other text.
std::optional<Page> page_from_name(const std::string& name);

}  // namespace tavro
