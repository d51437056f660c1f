/*
 * Translates remote input items into X actions and replays them through XTest, keeping a record of
 * what is held down. An injected item is translated first, then recorded in held_, then run; an
 * item that translates to nothing stops after the first step. Releasing everything turns that
 * record into release items and sends them down the same translation, so presses and releases
 * reach the same X codes. Wheel remainders persist between calls in wheel_.
 */
#include "net/host/input.h"

#include "common/overload.h"
#include "platform/inject_x11.h"
#include "platform/keymap.h"

namespace tavro::host {

namespace {

// Turns accumulated wheel units into whole clicks, each a press and a release so that no wheel
// button stays down. With acc at 100, a delta of 50 gives 150: one positive click, 30 kept. A
// delta of -200 then gives -170: one negative click, -50 kept.
void clicks(std::vector<XAction>& out, std::int32_t& acc, std::int16_t delta, unsigned positive,
            unsigned negative) {
    acc += delta;
    while (acc >= 120) {
        out.push_back({XAction::Kind::Button, 0, 0, positive, true});
        out.push_back({XAction::Kind::Button, 0, 0, positive, false});
        acc -= 120;
    }
    while (acc <= -120) {
        out.push_back({XAction::Kind::Button, 0, 0, negative, true});
        out.push_back({XAction::Kind::Button, 0, 0, negative, false});
        acc += 120;
    }
}

}  // namespace

// Because these are sets, a repeated press leaves one entry and a release of something not held
// changes nothing. Moves and wheel items are ignored.
void update_pressed_inputs(PressedInputs& p, const RemoteInput& item) {
    if (auto* b = std::get_if<MouseButton>(&item)) {
        if (b->pressed)
            p.buttons.insert(b->button);
        else
            p.buttons.erase(b->button);
    } else if (auto* k = std::get_if<Key>(&item)) {
        if (k->pressed)
            p.keys.insert({k->scan, k->extended});
        else
            p.keys.erase({k->scan, k->extended});
    }
}

// Empties the record as it builds the list, so a second call returns nothing until something is
// pressed again.
std::vector<RemoteInput> take_release_events(PressedInputs& p) {
    std::vector<RemoteInput> out;
    for (const auto& [scan, ext] : p.keys) out.push_back(Key{ext, 0, scan});
    for (std::uint8_t b : p.buttons) out.push_back(MouseButton{b, 0});
    p.keys.clear();
    p.buttons.clear();
    return out;
}

std::vector<XAction> input_to_x_actions(const RemoteInput& item, WheelRemainder& wheel) {
    std::vector<XAction> out;
    std::visit(
        Overload{
            [&](const MouseMove& m) {
                out.push_back({XAction::Kind::Move, m.x, m.y, 0, false});
            },
            [&](const MouseButton& b) {
                // X numbers the middle button 2 and the right button 3, hence the swapped order.
                // Buttons from 3 up produce no action.
                static constexpr unsigned kX[] = {1, 3, 2};
                if (b.button < 3)
                    out.push_back({XAction::Kind::Button, 0, 0, kX[b.button], b.pressed != 0});
            },
            [&](const Wheel& w) {
                // Positive is away from the user (up) and to the right.
                clicks(out, wheel.dy, w.dy, 4, 5);
                clicks(out, wheel.dx, w.dx, 7, 6);
            },
            [&](const Key& k) {
                // Without this, a value above 1 would be looked up as a plain, non-extended key.
                if (k.extended > 1) return;
                auto ev = platform::evdev_from_scan({k.scan, k.extended == 1});
                if (!ev) return;
                out.push_back({XAction::Kind::Key, 0, 0, platform::x_keycode_from_evdev(*ev),
                               k.pressed != 0});
            },
        },
        item);
    return out;
}

namespace {

class XTestInjector final : public InputInjector {
  public:
    explicit XTestInjector(std::unique_ptr<platform::XTestInput> x) : x_(std::move(x)) {}
    // The body runs before the members are destroyed, so x_ is still open for the releases.
    ~XTestInjector() override { release_all(); }

    void inject(const RemoteInput& item) override {
        auto actions = input_to_x_actions(item, wheel_);
        // Unmapped keys and buttons are not recorded, as nothing was pressed for them. A wheel
        // item short of a full click also ends here, with its units already added to wheel_.
        if (actions.empty()) return;
        update_pressed_inputs(held_, item);
        run(actions);
    }

    void release_all() override {
        // held_ is already empty when the first release runs. The items are only keys and buttons,
        // so wheel_ stays as it was.
        for (const RemoteInput& item : take_release_events(held_)) {
            auto actions = input_to_x_actions(item, wheel_);
            if (!actions.empty()) run(actions);
        }
    }

  private:
    void run(const std::vector<XAction>& actions) {
        if (!x_) return;
        for (const XAction& a : actions) {
            switch (a.kind) {
                case XAction::Kind::Move:
                    x_->move_to(a.x, a.y);
                    break;
                case XAction::Kind::Button:
                    x_->button(a.code, a.pressed);
                    break;
                case XAction::Kind::Key:
                    x_->key(a.code, a.pressed);
                    break;
            }
        }
        // Xlib buffers requests; one flush after the batch sends them without waiting for later
        // traffic.
        x_->flush();
    }

    std::unique_ptr<platform::XTestInput> x_;
    PressedInputs held_;
    WheelRemainder wheel_;
};

}  // namespace

std::unique_ptr<InputInjector> make_input_injector() {
    // A display that cannot be opened is not an error here: the injector gets a null x_ and run
    // does nothing.
    auto x = platform::XTestInput::open();
    return std::make_unique<XTestInjector>(x.ok() ? std::move(*x) : nullptr);
}

}  // namespace tavro::host
