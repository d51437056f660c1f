#pragma once
// The record of the viewer's keys and buttons held down (both ends keep one), and the
// host's injector that replays input items through XTest.
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "proto/src/remote_input.h"

namespace tavro::host {

using proto::RemoteInput;
using proto::input::Key;
using proto::input::MouseButton;
using proto::input::MouseMove;
using proto::input::Wheel;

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
