#pragma once
// The confirmation dialog: one modal question at a time over a dimmed window, with the
// title and lines fixed when it was opened and the button labels of the current language,
// and the effects of its seven actions once the confirming button is clicked. No key
// answers it and clicks beside it do nothing.
#include <string_view>

#include "app/app.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/shell/shell_port.h"

namespace tavro::ui {

// The confirming button's label for the action, and the cancel button's (empty for a
// notice, which has none).
std::string_view confirm_label(const app::ConfirmAction& action, const Texts& tx);
std::string_view cancel_label(const app::ConfirmAction& action, const Texts& tx);

// Runs the action of a dialog already taken out of `app.confirm`.
void run_confirm_action(app::App& app, ShellPort& port, app::ConfirmAction action, double now);

void confirm_dialog(app::App& app, ShellPort& port, const Theme& theme, double now);

}  // namespace tavro::ui
