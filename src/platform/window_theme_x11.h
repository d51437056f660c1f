#pragma once
// The window's light or dark decoration on X11: the _GTK_THEME_VARIANT property, which
// GTK-based window managers read for the title bar. X11 has no caption colour of its
// own; this is the nearest thing. No X header here (see x11_display.h).
#include <optional>
#include <string>

namespace tavro::platform {

// Sets _GTK_THEME_VARIANT (UTF8_STRING) of `window` to "dark" or "light", over a
// connection of its own. A window of 0, a gone window or no display does nothing.
void set_theme_variant_x11(unsigned long window, bool dark, const std::string& display = {});

// The property as set; nothing when absent or not readable (for tests).
std::optional<std::string> theme_variant_x11(unsigned long window, const std::string& display = {});

}  // namespace tavro::platform
