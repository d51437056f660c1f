#pragma once
// What the X server knows of our windows (Xlib stays in its own source: its macros clash
// with the program's names).
#include <string>

namespace tavro::testing {

// "res_name/res_class" of the top-level window titled "Tavro", or empty.
std::string tavro_window_class();

}  // namespace tavro::testing
