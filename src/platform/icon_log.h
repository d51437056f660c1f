#pragma once
// Diagnostic log of the window-icon code: "tavro-taskbar-icon.log" in the temporary
// directory, lines "[unix {}] {}". Opened without following links and private to the
// user, so another local user can neither redirect nor read it.
#include <string>
#include <string_view>

namespace tavro {

std::string taskbar_icon_log_path();

// Appends one line; starts a new file once the old one exceeds 1,000,000 bytes. Never
// fails (errors are dropped).
void taskbar_icon_log(std::string_view message);

}  // namespace tavro
