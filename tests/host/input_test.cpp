#include <gtest/gtest.h>

#include "net/host/input.h"
#include "platform/keymap.h"

namespace tavro::host {
namespace {

using K = XAction::Kind;

TEST(PressedInputs, UpdateAndReleaseOrder) {
    PressedInputs p;
    update_pressed_inputs(p, Key{0, 1, 0x2a});
    update_pressed_inputs(p, Key{1, 1, 0x1d});
    update_pressed_inputs(p, Key{0, 1, 0x1d});
    update_pressed_inputs(p, MouseButton{1, 1});
    update_pressed_inputs(p, MouseButton{0, 1});
    update_pressed_inputs(p, MouseButton{0, 0});
    update_pressed_inputs(p, Key{0, 0, 0x30});  // never pressed
    update_pressed_inputs(p, Wheel{0, 120});
    auto rel = take_release_events(p);
    ASSERT_EQ(rel.size(), 4u);
    auto key = [](const RemoteInput& r) { return std::get<Key>(r); };
    EXPECT_EQ(key(rel[0]).scan, 0x1d);
    EXPECT_EQ(key(rel[0]).extended, 0);
    EXPECT_EQ(key(rel[1]).scan, 0x1d);
    EXPECT_EQ(key(rel[1]).extended, 1);
    EXPECT_EQ(key(rel[2]).scan, 0x2a);
    EXPECT_EQ(key(rel[2]).pressed, 0);
    EXPECT_EQ(std::get<MouseButton>(rel[3]).button, 1);
    EXPECT_TRUE(p.keys.empty());
    EXPECT_TRUE(p.buttons.empty());
}

TEST(XActions, ButtonsWheelAndKeys) {
    WheelRemainder w;
    EXPECT_EQ(input_to_x_actions(MouseButton{1, 1}, w),
              (std::vector<XAction>{{K::Button, 0, 0, 3, true}}));
    EXPECT_EQ(input_to_x_actions(MouseButton{2, 0}, w),
              (std::vector<XAction>{{K::Button, 0, 0, 2, false}}));
    EXPECT_TRUE(input_to_x_actions(MouseButton{3, 1}, w).empty());
    // Vertical first: 240 up is two clicks of 4; then -120 horizontal is one click of 6.
    auto a = input_to_x_actions(Wheel{-120, 240}, w);
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].code, 4u);
    EXPECT_EQ(a[2].code, 4u);
    EXPECT_EQ(a[4].code, 6u);
    // Remainders carry over: 60 + 60 make one click down... of the other sign each.
    EXPECT_TRUE(input_to_x_actions(Wheel{0, -60}, w).empty());
    a = input_to_x_actions(Wheel{0, -60}, w);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].code, 5u);
    EXPECT_EQ(w.dy, 0);
    EXPECT_TRUE(input_to_x_actions(Wheel{0, 0}, w).empty());
    // 'A' is scan 0x1e, evdev 30, X keycode 38; right Ctrl is E0 1D, evdev 97.
    EXPECT_EQ(input_to_x_actions(Key{0, 1, 0x1e}, w),
              (std::vector<XAction>{{K::Key, 0, 0, 38, true}}));
    EXPECT_EQ(input_to_x_actions(Key{1, 0, 0x1d}, w),
              (std::vector<XAction>{{K::Key, 0, 0, 105, false}}));
    for (Key k : {Key{0, 1, 0}, Key{0, 1, 256}, Key{0, 1, 0x7f}, Key{1, 1, 0x1e}, Key{2, 1, 0x1e}})
        EXPECT_TRUE(input_to_x_actions(k, w).empty()) << k.scan;
}

TEST(Keymap, TableRoundTripsThroughCanonicalCodes) {
    for (std::uint16_t scan = 0; scan < 0x100; ++scan) {
        for (bool ext : {false, true}) {
            auto ev = platform::evdev_from_scan({scan, ext});
            if (!ev) continue;
            auto back = platform::scan_from_evdev(*ev);
            ASSERT_TRUE(back);
            EXPECT_EQ(platform::evdev_from_scan(*back), ev);
        }
    }
    EXPECT_EQ(platform::scan_from_evdev(99), (platform::ScanCode{0x37, true}));
    EXPECT_EQ(platform::scan_from_evdev(69), (platform::ScanCode{0x45, false}));
    EXPECT_FALSE(platform::scan_from_evdev(0));
}

}  // namespace
}  // namespace tavro::host
