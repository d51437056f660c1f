#pragma once
// The desktop's text scale on X11: the Xft.dpi resource of the RESOURCE_MANAGER
// string that the desktop sets on the root window. SDL reports a drawable-to-window
// ratio of 1 on X11, so this is where a HiDPI desktop's scale comes from.
#include <optional>
#include <string_view>

namespace tavro::platform {

// The Xft.dpi value of a resource-manager string ("Xft.dpi:\t144" on a line of its
// own); none when it is missing or not a plausible dpi (24 to 960).
std::optional<float> parse_xft_dpi(std::string_view resources);

// Reads it from the X server named by DISPLAY; none when there is no server or no
// value.
std::optional<float> read_xft_dpi();

}  // namespace tavro::platform
