// xdg-open as the default-handler opener: one argument, no shell, reaped by the spawn
// layer's reaper so the GUI thread never waits for the browser.
#include "platform/shell_open.h"

#include "platform/spawn.h"

namespace tavro::platform {

void shell_open(const std::string& text) {
    if (text.empty()) return;
    spawn_detached({"xdg-open", text});
}

}  // namespace tavro::platform
