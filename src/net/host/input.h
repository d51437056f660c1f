#pragma once
// The viewer's keyboard and mouse items, the record of what is held down (both ends keep
// one), and the host's injector that replays items through XTest.
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace tavro::host {

struct MouseMove {
    std::uint16_t x = 0;  // fractions 0..65535 of the remote screen
    std::uint16_t y = 0;
};
struct MouseButton {
    std::uint8_t button = 0;  // 0 primary, 1 secondary, 2 middle
    std::uint8_t pressed = 0;
};
struct Wheel {
    std::int16_t dx = 0;  // 120 units a notch
    std::int16_t dy = 0;
};
struct Key {
    std::uint8_t extended = 0;
    std::uint8_t pressed = 0;
    std::uint16_t scan = 0;  // PC set-1 scan code
};
using RemoteInput = std::variant<MouseMove, MouseButton, Wheel, Key>;

struct PressedInputs {
    std::set<std::pair<std::uint16_t, std::uint8_t>> keys;  // (scan, extended)
    std::set<std::uint8_t> buttons;
};

void update_pressed_inputs(PressedInputs& p, const RemoteInput& item);
// Key releases in set order, then button releases; both sets end empty.
std::vector<RemoteInput> take_release_events(PressedInputs& p);

// One XTest call.
struct XAction {
    enum class Kind { Move, Button, Key } kind = Kind::Move;
    std::uint16_t x = 0, y = 0;  // Move
    unsigned code = 0;           // X button or X keycode
    bool pressed = false;
    bool operator==(const XAction&) const = default;
};

// Wheel units not yet worth a click, per axis.
struct WheelRemainder {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// Buttons 0/1/2 -> X 1/3/2; wheel: a click of X 4/5 (vertical) or 6/7 (horizontal) per 120
// units, the rest kept; keys through the shared scan-code table. Nothing for items
// outside the tables.
std::vector<XAction> input_to_x_actions(const RemoteInput& item, WheelRemainder& wheel);

class InputInjector {
  public:
    virtual ~InputInjector() = default;
    virtual void inject(const RemoteInput& item) = 0;
    virtual void release_all() = 0;
};

// The XTest injector (used on the network thread). Without a display it only keeps its
// record. Destroying it releases what it holds.
std::unique_ptr<InputInjector> make_input_injector();

}  // namespace tavro::host
