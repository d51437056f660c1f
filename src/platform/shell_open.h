#pragma once
// Opens a path or web address with the desktop's default handler (xdg-open), the role
// the system shell's "open" plays elsewhere. Nothing is reported: like a click on a link,
// a missing handler simply opens nothing.
#include <string>

namespace tavro::platform {

// Starts "xdg-open <text>" without a shell and returns at once; the child is reaped in
// the background.
void shell_open(const std::string& text);

}  // namespace tavro::platform
