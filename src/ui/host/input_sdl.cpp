// SDL2 key tables, event translation, clipboard, text input and pointer shapes.
#include "ui/host/input_sdl.h"

#include <imgui.h>

#include <cmath>

namespace tavro::ui {

// Maps the key by its meaning in the current keyboard layout; key_from_sdl_scancode gives its
// physical place. Runs of keys are converted by offset, which relies on Key listing A to Z, Num0
// to Num9, F1 to F12 and F13 to F24 in unbroken order. SDLK_c, for instance, is 2 past SDLK_a and
// becomes Key::A + 2.
Key key_from_sdl_keycode(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z)
        return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
    // SDL's codes for F13 to F24 do not follow directly on F12, so one range from F1 to F24 would
    // give wrong offsets. Hence the two separate tests.
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
    if (k >= SDLK_F13 && k <= SDLK_F24)
        return static_cast<Key>(static_cast<int>(Key::F13) + (k - SDLK_F13));
    // SDL orders the keypad digits 1 to 9 and then 0, so this run starts from Num1 and keypad 0
    // has its own case below. Keypad 3 is 2 past keypad 1 and gives Num1 + 2, the same Key as the
    // 3 in the top row.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (k - SDLK_KP_1));
    switch (k) {
        case SDLK_DOWN:
            return Key::ArrowDown;
        case SDLK_LEFT:
            return Key::ArrowLeft;
        case SDLK_RIGHT:
            return Key::ArrowRight;
        case SDLK_UP:
            return Key::ArrowUp;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_INSERT:
            return Key::Insert;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_PAGEUP:
            return Key::PageUp;
        case SDLK_PAGEDOWN:
            return Key::PageDown;
        case SDLK_COLON:
            return Key::Colon;
        case SDLK_SEMICOLON:
            return Key::Semicolon;
        case SDLK_COMMA:
        case SDLK_KP_COMMA:
            return Key::Comma;
        case SDLK_PERIOD:
        case SDLK_KP_PERIOD:
            return Key::Period;
        case SDLK_BACKSLASH:
            return Key::Backslash;
        // SDL2 names no constant for the pipe or the curly brackets, but its keycodes for
        // printable keys are the character values, so the literals work as case labels.
        case '|':
            return Key::Pipe;
        case SDLK_SLASH:
        case SDLK_KP_DIVIDE:
            return Key::Slash;
        case SDLK_QUESTION:
            return Key::Questionmark;
        case SDLK_EXCLAIM:
            return Key::Exclamationmark;
        case SDLK_LEFTBRACKET:
            return Key::OpenBracket;
        case '{':
            return Key::OpenCurlyBracket;
        case SDLK_RIGHTBRACKET:
            return Key::CloseBracket;
        case '}':
            return Key::CloseCurlyBracket;
        case SDLK_BACKQUOTE:
            return Key::Backtick;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return Key::Minus;
        case SDLK_EQUALS:
        case SDLK_KP_EQUALS:
            return Key::Equals;
        case SDLK_QUOTE:
            return Key::Quote;
        case SDLK_PLUS:
        case SDLK_KP_PLUS:
            return Key::Plus;
        case SDLK_KP_0:
            return Key::Num0;
        case SDLK_LSHIFT:
            return Key::LeftShift;
        case SDLK_RSHIFT:
            return Key::RightShift;
        case SDLK_LCTRL:
            return Key::LeftCtrl;
        case SDLK_RCTRL:
            return Key::RightCtrl;
        case SDLK_LALT:
            return Key::LeftAlt;
        case SDLK_RALT:
            return Key::RightAlt;
        case SDLK_LGUI:
            return Key::LeftSuper;
        case SDLK_RGUI:
            return Key::RightSuper;
        case SDLK_CAPSLOCK:
            return Key::CapsLock;
        case SDLK_NUMLOCKCLEAR:
            return Key::NumLock;
        case SDLK_SCROLLLOCK:
            return Key::ScrollLock;
        case SDLK_PRINTSCREEN:
            return Key::PrintScreen;
        case SDLK_APPLICATION:
        case SDLK_MENU:
            return Key::Menu;
        case SDLK_PAUSE:
            return Key::Pause;
        case SDLK_COPY:
            return Key::Copy;
        case SDLK_CUT:
            return Key::Cut;
        case SDLK_PASTE:
            return Key::Paste;
        // None means SDL could not name the key at all, while Other stands for a key SDL knows but
        // this table does not list.
        case SDLK_UNKNOWN:
            return Key::None;
        default:
            return Key::Other;
    }
}

// Maps the key by its position on the keyboard, whatever the layout prints there. On a French
// AZERTY layout the key right of Tab has the keycode for a but the scancode for Q, so the two
// functions give different results for one press. Shifted characters such as colon or question
// mark have no case here, since a position carries no character.
Key key_from_sdl_scancode(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (s - SDL_SCANCODE_A));
    // In the scancode order 0 comes after 9, unlike the keycodes, which follow ASCII. Both digit
    // rows therefore start from Num1, and the two zero keys are cases in the switch.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (s - SDL_SCANCODE_1));
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (s - SDL_SCANCODE_KP_1));
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (s - SDL_SCANCODE_F1));
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24)
        return static_cast<Key>(static_cast<int>(Key::F13) + (s - SDL_SCANCODE_F13));
    switch (s) {
        case SDL_SCANCODE_0:
        case SDL_SCANCODE_KP_0:
            return Key::Num0;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_RETURN2:
        case SDL_SCANCODE_KP_ENTER:
            return Key::Enter;
        case SDL_SCANCODE_ESCAPE:
            return Key::Escape;
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_MINUS:
        case SDL_SCANCODE_KP_MINUS:
            return Key::Minus;
        case SDL_SCANCODE_EQUALS:
        case SDL_SCANCODE_KP_EQUALS:
            return Key::Equals;
        case SDL_SCANCODE_LEFTBRACKET:
            return Key::OpenBracket;
        case SDL_SCANCODE_RIGHTBRACKET:
            return Key::CloseBracket;
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSHASH:
            return Key::Backslash;
        case SDL_SCANCODE_SEMICOLON:
            return Key::Semicolon;
        case SDL_SCANCODE_APOSTROPHE:
            return Key::Quote;
        case SDL_SCANCODE_GRAVE:
            return Key::Backtick;
        case SDL_SCANCODE_COMMA:
        case SDL_SCANCODE_KP_COMMA:
            return Key::Comma;
        case SDL_SCANCODE_PERIOD:
        case SDL_SCANCODE_KP_PERIOD:
            return Key::Period;
        case SDL_SCANCODE_SLASH:
        case SDL_SCANCODE_KP_DIVIDE:
            return Key::Slash;
        case SDL_SCANCODE_KP_PLUS:
            return Key::Plus;
        case SDL_SCANCODE_CAPSLOCK:
            return Key::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN:
            return Key::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK:
            return Key::ScrollLock;
        case SDL_SCANCODE_PAUSE:
            return Key::Pause;
        case SDL_SCANCODE_INSERT:
            return Key::Insert;
        case SDL_SCANCODE_HOME:
            return Key::Home;
        case SDL_SCANCODE_PAGEUP:
            return Key::PageUp;
        case SDL_SCANCODE_DELETE:
            return Key::Delete;
        case SDL_SCANCODE_END:
            return Key::End;
        case SDL_SCANCODE_PAGEDOWN:
            return Key::PageDown;
        case SDL_SCANCODE_RIGHT:
            return Key::ArrowRight;
        case SDL_SCANCODE_LEFT:
            return Key::ArrowLeft;
        case SDL_SCANCODE_DOWN:
            return Key::ArrowDown;
        case SDL_SCANCODE_UP:
            return Key::ArrowUp;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return Key::NumLock;
        // The extra key that ISO keyboards have beside the left Shift; it keeps its own Key and is
        // not merged with Backslash.
        case SDL_SCANCODE_NONUSBACKSLASH:
            return Key::IntlBackslash;
        case SDL_SCANCODE_APPLICATION:
        case SDL_SCANCODE_MENU:
            return Key::Menu;
        case SDL_SCANCODE_LCTRL:
            return Key::LeftCtrl;
        case SDL_SCANCODE_LSHIFT:
            return Key::LeftShift;
        case SDL_SCANCODE_LALT:
            return Key::LeftAlt;
        case SDL_SCANCODE_LGUI:
            return Key::LeftSuper;
        case SDL_SCANCODE_RCTRL:
            return Key::RightCtrl;
        case SDL_SCANCODE_RSHIFT:
            return Key::RightShift;
        case SDL_SCANCODE_RALT:
            return Key::RightAlt;
        case SDL_SCANCODE_RGUI:
            return Key::RightSuper;
        case SDL_SCANCODE_COPY:
            return Key::Copy;
        case SDL_SCANCODE_CUT:
            return Key::Cut;
        case SDL_SCANCODE_PASTE:
            return Key::Paste;
        case SDL_SCANCODE_UNKNOWN:
            return Key::None;
        default:
            return Key::Other;
    }
}

// Each KMOD mask covers the left and right key together, so either one sets the flag. The values
// are positional, in the order ctrl, shift, alt, super, and must match the fields of Modifiers.
// Lock states such as Caps Lock are dropped.
Modifiers mods_from_sdl(std::uint16_t mod) {
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0,
            (mod & KMOD_GUI) != 0};
}

// Turns one SDL event into zero or one toolkit events; an event of no interest gives an empty
// list. Positions come out in points. The clipboard function is called only for a paste, so other
// events do not pay for a clipboard read, and an empty function gives an empty paste.
std::vector<InputEvent> translate_sdl_event(const SDL_Event& ev, float units_per_point,
                                            const std::function<std::string()>& clipboard) {
    // SDL reports window units, so positions are divided by the units per point: at 2 units per
    // point, x = 300 becomes 150. A zero or negative scale counts as 1, which avoids a division by
    // zero.
    const float k = units_per_point > 0 ? 1.0f / units_per_point : 1.0f;
    std::vector<InputEvent> out;
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            KeyEvent e;
            e.key = key_from_sdl_keycode(ev.key.keysym.sym);
            e.physical = key_from_sdl_scancode(ev.key.keysym.scancode);
            e.pressed = ev.type == SDL_KEYDOWN;
            e.repeat = ev.key.repeat != 0;
            e.mods = mods_from_sdl(ev.key.keysym.mod);
            // A copy, cut or paste shortcut replaces its key press, so the press does not arrive
            // as a KeyEvent as well. The release does: Ctrl+C gives a CopyEvent on the way down
            // and a KeyEvent with pressed false on the way up. Shift is not tested, and with Alt
            // or Super held the press stays an ordinary key. The test uses the layout's key, not
            // the physical one.
            if (e.pressed && e.mods.ctrl && !e.mods.alt && !e.mods.super) {
                if (e.key == Key::C) {
                    out.push_back(CopyEvent{});
                    break;
                }
                if (e.key == Key::X) {
                    out.push_back(CutEvent{});
                    break;
                }
                if (e.key == Key::V) {
                    out.push_back(PasteEvent{clipboard ? clipboard() : std::string()});
                    break;
                }
            }
            // Dedicated copy, cut and paste keys act with any modifiers, so they are tested
            // outside the Ctrl block.
            if (e.key == Key::Copy && e.pressed) {
                out.push_back(CopyEvent{});
                break;
            }
            if (e.key == Key::Cut && e.pressed) {
                out.push_back(CutEvent{});
                break;
            }
            if (e.key == Key::Paste && e.pressed) {
                out.push_back(PasteEvent{clipboard ? clipboard() : std::string()});
                break;
            }
            out.push_back(e);
            break;
        }
        // Typed characters come from this event, after the layout or input method has composed
        // them; the key branch above sends no text.
        case SDL_TEXTINPUT:
            out.push_back(TextEvent{ev.text.text});
            break;
        case SDL_MOUSEMOTION:
            // SDL also makes mouse motion out of touches and marks it with this id; such motion is
            // dropped.
            if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
            out.push_back(PointerMoved{{ev.motion.x * k, ev.motion.y * k}});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PointerButtonEvent e;
            switch (ev.button.button) {
                case SDL_BUTTON_LEFT:
                    e.button = PointerButton::Primary;
                    break;
                case SDL_BUTTON_RIGHT:
                    e.button = PointerButton::Secondary;
                    break;
                case SDL_BUTTON_MIDDLE:
                    e.button = PointerButton::Middle;
                    break;
                case SDL_BUTTON_X1:
                    e.button = PointerButton::Extra1;
                    break;
                case SDL_BUTTON_X2:
                    e.button = PointerButton::Extra2;
                    break;
                default:
                    // A break would leave only the inner switch and send an event with no button
                    // chosen, so an unknown button returns the still empty list.
                    return out;
            }
            e.pos = {ev.button.x * k, ev.button.y * k};
            e.pressed = ev.type == SDL_MOUSEBUTTONDOWN;
            // SDL's mouse events carry no modifiers, so the keyboard state at the time of
            // translation is taken. The wheel branch does the same.
            e.mods = mods_from_sdl(static_cast<std::uint16_t>(SDL_GetModState()));
            out.push_back(e);
            break;
        }
        case SDL_MOUSEWHEEL: {
            WheelEvent e;
            e.unit = WheelUnit::Line;
            // The precise values keep fractions of a line, which touchpads and fine wheels send.
            float x = ev.wheel.preciseX, y = ev.wheel.preciseY;
            // With a flipped direction SDL reports the opposite sign, and negating both axes
            // brings them back to the normal sense. A flipped y of -1 becomes 1, the same as a
            // normal step away from the user. The x axis is then negated once more for the
            // toolkit, so a normal step right, x = 1, gives a delta of -1.
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                x = -x;
                y = -y;
            }
            // SDL: y > 0 away from the user, x > 0 to the right.
            e.delta = {-x, y};
            e.mods = mods_from_sdl(static_cast<std::uint16_t>(SDL_GetModState()));
            // An event without movement on either axis is dropped; a negative zero from the sign
            // changes also compares equal to 0.
            if (e.delta.x != 0 || e.delta.y != 0) out.push_back(e);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out.push_back(WindowFocusEvent{true});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out.push_back(WindowFocusEvent{false});
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    out.push_back(PointerGone{});
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return out;
}

// Returns the clipboard text after normalize_paste, or an empty string when SDL gives none. SDL
// allocates the text for the caller, so it is released with SDL_free, and only after the result
// has been built from it.
std::string read_clipboard() {
    char* s = SDL_GetClipboardText();
    if (!s) return {};
    std::string out = normalize_paste(s);
    SDL_free(s);
    return out;
}

// SDL takes a C string, so text after an embedded zero character would not reach the clipboard.
void write_clipboard(const std::string& text) {
    SDL_SetClipboardText(text.c_str());
}

// Routes ImGui's own copy and paste through the two functions above, so text pasted into its
// widgets is normalised too. The lambdas capture nothing because ImGui stores plain function
// pointers; that is why the buffer is static, and one buffer serves every ImGui context set up
// here.
void install_sdl_clipboard(ImGuiIO& io) {
    static std::string pasted;  // ImGui keeps the pointer until the next call
    io.ClipboardUserData = nullptr;
    io.SetClipboardTextFn = [](void*, const char* text) { write_clipboard(text ? text : ""); };
    io.GetClipboardTextFn = [](void*) -> const char* {
        pasted = read_clipboard();
        return pasted.c_str();
    };
}

// Follows the text field that has the focus, given in points, and calls SDL only when something
// changed, so it can run every frame. No field means text input is stopped. The rectangle tells
// the input method where to place its candidate window.
void SdlTextInput::update(const std::optional<Rect>& field, float units_per_point) {
    if (!field) {
        if (active_) SDL_StopTextInput();
        active_ = false;
        // Forgetting the rectangle makes the next field send its own, even if it lies in the same
        // place.
        rect_.reset();
        return;
    }
    // This goes the other way from translate_sdl_event: points are multiplied into window units.
    // At 1.5 units per point, a left edge of 101 points is 151.5 and rounds to 152.
    const float k = units_per_point > 0 ? units_per_point : 1.0f;
    SDL_Rect r{static_cast<int>(std::lround(field->min.x * k)),
               static_cast<int>(std::lround(field->min.y * k)),
               static_cast<int>(std::lround(field->width() * k)),
               static_cast<int>(std::lround(field->height() * k))};
    if (!active_) {
        SDL_StartTextInput();
        active_ = true;
    }
    if (!rect_ || rect_->x != r.x || rect_->y != r.y || rect_->w != r.w || rect_->h != r.h) {
        SDL_SetTextInputRect(&r);
        rect_ = r;
    }
}

SdlCursors::~SdlCursors() {
    for (SDL_Cursor* c : cursors_)
        if (c) SDL_FreeCursor(c);
}

// Makes each system cursor on first use and keeps it for the life of this object, which frees it
// in the destructor; callers must not free it. If SDL cannot make the shape, the slot stays null
// and the next call tries again.
SDL_Cursor* SdlCursors::get(SDL_SystemCursor id) {
    if (!cursors_[id]) cursors_[id] = SDL_CreateSystemCursor(id);
    return cursors_[id];
}

// Picks the pointer shape for the frame. The toolkit's own wish comes first, and ImGui's counts
// only when ours is Default: ours Text with ImGui's hand gives the I-beam.
void SdlCursors::apply(Cursor ours, int imgui_cursor) {
    const bool hide = ours == Cursor::Hidden;
    // Visibility is switched only on a change. While hidden, the shape is left alone, so current_
    // still matches SDL's cursor when the pointer shows again.
    if (hide != hidden_) {
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
        hidden_ = hide;
    }
    if (hide) return;
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    switch (ours) {
        case Cursor::PointingHand:
            id = SDL_SYSTEM_CURSOR_HAND;
            break;
        case Cursor::Text:
            id = SDL_SYSTEM_CURSOR_IBEAM;
            break;
        case Cursor::ResizeHorizontal:
            id = SDL_SYSTEM_CURSOR_SIZEWE;
            break;
        case Cursor::Move:
            id = SDL_SYSTEM_CURSOR_SIZEALL;
            break;
        // The early return above has already dealt with Hidden; the case is here so that the
        // switch names the value.
        case Cursor::Hidden:
            break;
        case Cursor::Default:
            switch (imgui_cursor) {
                case ImGuiMouseCursor_TextInput:
                    id = SDL_SYSTEM_CURSOR_IBEAM;
                    break;
                case ImGuiMouseCursor_Hand:
                    id = SDL_SYSTEM_CURSOR_HAND;
                    break;
                case ImGuiMouseCursor_ResizeEW:
                    id = SDL_SYSTEM_CURSOR_SIZEWE;
                    break;
                case ImGuiMouseCursor_ResizeNS:
                    id = SDL_SYSTEM_CURSOR_SIZENS;
                    break;
                case ImGuiMouseCursor_ResizeAll:
                    id = SDL_SYSTEM_CURSOR_SIZEALL;
                    break;
                // ImGui shapes without a case, including its none value, fall back to the arrow
                // set above.
                default:
                    break;
            }
            break;
    }
    SDL_Cursor* c = get(id);
    // A shape that could not be made leaves the previous one in place, and an unchanged shape
    // costs no SDL call.
    if (c && c != current_) {
        SDL_SetCursor(c);
        current_ = c;
    }
}

}  // namespace tavro::ui
