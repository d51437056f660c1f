#pragma once
// The consent dialog: while a request without password is pending, a dimmed window and a
// centred card saying who asks, what they may do, the check code, the seconds left, and
// "Allow" / "Reject". Reject, Esc and the end of the countdown answer at once; Allow is
// taken only once the request has been on screen for a second, so a click already on
// its way when the window came up, or one meant for a request this one replaced, never
// grants access.
#include <string>

#include "app/app.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/shell/shell_port.h"

namespace tavro::ui {

inline constexpr double kAllowArmSeconds = 1.0;

// "If you don't answer, the arm is pulled back in 120 s" with the seconds rounded up.
std::string consent_countdown_text(const Texts& tx, double seconds_left);

void consent_dialog(app::App& app, ShellPort& port, const Theme& theme, double now);

}  // namespace tavro::ui
