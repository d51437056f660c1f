#pragma once
// One table for both ends: PC set-1 scan code (with the E0 "extended" flag) to Linux
// evdev key code. An X server with the evdev keymap uses X keycode = evdev + 8.
#include <cstdint>
#include <optional>

namespace tavro::platform {

struct ScanCode {
    std::uint16_t scan = 0;
    bool extended = false;
    bool operator==(const ScanCode&) const = default;
};

// Nothing for scan codes outside the table.
std::optional<std::uint16_t> evdev_from_scan(ScanCode sc);
// The canonical scan code of an evdev key; nothing when the table has none.
std::optional<ScanCode> scan_from_evdev(std::uint16_t evdev);

constexpr unsigned x_keycode_from_evdev(std::uint16_t evdev) {
    return unsigned(evdev) + 8;
}

}  // namespace tavro::platform
