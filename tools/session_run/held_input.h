#pragma once
// What an X server holds down right now: keys (by keycode) and pointer buttons. Xlib stays
// in its own source: its macros clash with the program's names.
#include <optional>
#include <string>
#include <vector>

namespace tavro::session_run {

struct HeldInput {
    std::vector<int> keys;     // X keycodes that are down
    std::vector<int> buttons;  // pointer buttons 1-5 that are down
};

// Empty when the display cannot be opened.
std::optional<HeldInput> held_input(const std::string& display);

}  // namespace tavro::session_run
