#pragma once
// The viewer's input item: made by the remote view, sent to the host as a peer message and
// applied there by the input injector.
#include <cstdint>
#include <variant>

namespace tavro {

namespace input {
// x and y are fractions 0..65535 of the remote frame.
struct MouseMove {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const MouseMove&) const = default;
};
// button: 0 primary, 1 secondary, 2 middle; pressed: 1 down, 0 up.
struct MouseButton {
    std::uint8_t button = 0;
    std::uint8_t pressed = 0;
    bool operator==(const MouseButton&) const = default;
};
// Wheel units, 120 a step.
struct Wheel {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    bool operator==(const Wheel&) const = default;
};
// PC set-1 scan code; extended 1 for an extended key.
struct Key {
    std::uint8_t extended = 0;
    std::uint8_t pressed = 0;
    std::uint16_t scan = 0;
    bool operator==(const Key&) const = default;
};
}  // namespace input

// The variant index is the item's tag: 0 mouse move, 1 mouse button, 2 wheel, 3 key.
using RemoteInput = std::variant<input::MouseMove, input::MouseButton, input::Wheel, input::Key>;

}  // namespace tavro
