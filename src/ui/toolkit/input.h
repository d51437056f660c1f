#pragma once
// Input of one frame as ordered events, in toolkit terms: named logical and physical
// keys with repeat and modifiers, pointer buttons with their positions, wheel deltas
// with their unit, Copy/Cut/Paste in place of the Ctrl+C/X/V key-downs, text, and
// window focus. Positions are in points.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/toolkit/geometry.h"

namespace tavro::ui {

// The keys the screens name. Keypad keys report the main key they stand for (keypad
// plus is Plus); keys outside this set are Other.
enum class Key : std::uint16_t {
    None = 0,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    Escape,
    Tab,
    Backspace,
    Enter,
    Space,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Colon,
    Semicolon,
    Comma,
    Period,
    Backslash,
    Pipe,
    Slash,
    Questionmark,
    Exclamationmark,
    OpenBracket,
    OpenCurlyBracket,
    CloseBracket,
    CloseCurlyBracket,
    Backtick,
    Minus,
    Equals,
    Quote,
    Plus,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
    LeftShift,
    RightShift,
    LeftCtrl,
    RightCtrl,
    LeftAlt,
    RightAlt,
    LeftSuper,
    RightSuper,
    IntlBackslash,
    CapsLock,
    NumLock,
    ScrollLock,
    PrintScreen,
    Menu,
    Pause,
    Copy,
    Cut,
    Paste,
    Other,
    Count
};

struct Modifiers {
    bool ctrl = false, shift = false, alt = false, super = false;
    bool operator==(const Modifiers&) const = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };
enum class WheelUnit : std::uint8_t { Point, Line, Page };

struct KeyEvent {
    Key key = Key::None;       // logical: what the layout makes of it
    Key physical = Key::None;  // the key's place on a US keyboard
    bool pressed = false;
    bool repeat = false;
    Modifiers mods;
};
struct TextEvent {
    std::string text;
};
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent {
    std::string text;  // line ends already LF
};
struct PointerMoved {
    Vec2 pos;
};
struct PointerButtonEvent {
    Vec2 pos;
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    Modifiers mods;
};
// delta.y > 0 scrolls up (away from the user); delta.x > 0 scrolls left.
struct WheelEvent {
    WheelUnit unit = WheelUnit::Line;
    Vec2 delta;
    Modifiers mods;
};
struct WindowFocusEvent {
    bool focused = false;
};
struct PointerGone {};

using InputEvent = std::variant<KeyEvent, TextEvent, CopyEvent, CutEvent, PasteEvent, PointerMoved,
                                PointerButtonEvent, WheelEvent, WindowFocusEvent, PointerGone>;

// One frame's input: the events in arrival order and the state after them.
struct FrameInput {
    std::vector<InputEvent> events;
    std::optional<Vec2> pointer;  // none when the pointer is outside the window
    bool buttons_down[5] = {};
    Modifiers mods;
    std::optional<bool> window_focused;  // unknown until the window reports it

    bool key_pressed(Key k) const;  // a press (repeats included) of k, logical or physical
    bool window_has_focus() const { return window_focused.value_or(true); }
};

// Turns CR LF into LF, as pasted text is handed on.
std::string normalize_paste(std::string_view text);

}  // namespace tavro::ui
