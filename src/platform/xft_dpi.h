#pragma once
// The desktop's interface scale on X11: Xft.dpi from the RESOURCE_MANAGER string of the
// root window, divided by 96; 1 when it is unset or unreadable.
#include <optional>
#include <string_view>

typedef struct _XDisplay Display;

namespace tavro::platform {

// The Xft.dpi value of an X resource string ("Xft.dpi:\t144\n..."), when present, positive
// and finite.
std::optional<double> parse_xft_dpi(std::string_view resources);

// Xft.dpi / 96 read fresh from the server (so a changed setting applies), else 1.
double xft_scale(Display* dpy);

}  // namespace tavro::platform
