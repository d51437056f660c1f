#pragma once
// The desktop's interface scale on X11: Xft.dpi from the RESOURCE_MANAGER string of the
// root window, divided by 96; 1 when it is unset or unreadable. SDL reports a
// drawable-to-window ratio of 1 on X11, so this is where a HiDPI desktop's scale comes from.
#include <optional>
#include <string_view>

typedef struct _XDisplay Display;

namespace tavro::platform {

// The Xft.dpi value of an X resource string ("Xft.dpi:\t144\n..."), when present and a
// plausible dpi (24 to 960). The last entry wins, as in the X resource database.
std::optional<double> parse_xft_dpi(std::string_view resources);

// Xft.dpi read fresh from the server of `dpy` (so a changed setting applies); none when
// unset or implausible.
std::optional<double> read_xft_dpi(Display* dpy);

// The same from the server named by DISPLAY, on a connection of its own.
std::optional<double> read_xft_dpi();

// read_xft_dpi(dpy) / 96, else 1.
double xft_scale(Display* dpy);

}  // namespace tavro::platform
