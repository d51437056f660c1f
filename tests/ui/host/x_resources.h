#pragma once
// Sets the X resource database string (RESOURCE_MANAGER on the root window) of a
// display, as a desktop does for Xft.dpi. Kept apart: Xlib's macros clash with ours.
#include <string>

namespace tavro::test {
bool set_x_resources(const std::string& display, const std::string& resources);
}
