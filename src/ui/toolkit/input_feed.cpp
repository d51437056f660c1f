// Frame batching of input events and their translation into ImGui 1.86's IO state.
#include "ui/toolkit/input_feed.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "common/overload.h"

namespace tavro::ui {

namespace {

// The slot of a key in KeysDown: its physical place, or the logical key where no place is known. A
// press and its release then share a slot even if the logical key changed in between, as when
// Shift is let go first.
int key_index(const KeyEvent& k) {
    const Key key = k.physical != Key::None ? k.physical : k.key;
    return static_cast<int>(key);
}

// A number for each key or button whose state an event changes; none for others.
std::optional<int> toggled(const InputEvent& e) {
    // Copy, Cut and Paste count as changes of C, X and V because feed() puts those keys down for
    // them. A release of C right after a Copy therefore waits for the next frame, and ImGui sees C
    // held for one.
    return std::visit(
        Overload{
            [](const KeyEvent& k) -> std::optional<int> {
                // A repeat leaves the key down as it was, so several may share a frame.
                if (k.repeat) return std::nullopt;
                return key_index(k);
            },
            [](const PointerButtonEvent& b) -> std::optional<int> {
                // The offset keeps buttons apart from keys, whose numbers stay below Key::Count:
                // Secondary is 1001.
                return 1000 + static_cast<int>(b.button);
            },
            [](const CopyEvent&) -> std::optional<int> { return static_cast<int>(Key::C); },
            [](const CutEvent&) -> std::optional<int> { return static_cast<int>(Key::X); },
            [](const PasteEvent&) -> std::optional<int> { return static_cast<int>(Key::V); },
            [](const auto&) -> std::optional<int> { return std::nullopt; },
        },
        e);
}

bool is_modifier(Key k) {
    return k == Key::LeftCtrl || k == Key::RightCtrl || k == Key::LeftShift ||
           k == Key::RightShift || k == Key::LeftAlt || k == Key::RightAlt || k == Key::LeftSuper ||
           k == Key::RightSuper;
}

// A change of Ctrl, Shift, Alt or Super.
bool changes_modifiers(const InputEvent& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && !k->repeat && is_modifier(k->physical != Key::None ? k->physical : k->key);
}

// Events whose meaning depends on the modifiers in force (a shortcut, text, a click with
// Shift, a wheel with Ctrl). ImGui reads the modifiers once per frame, at its end.
bool reads_modifiers(const InputEvent& e) {
    return std::visit(Overload{
                          [](const KeyEvent& k) {
                              // Modifier presses do not count as reading, so Ctrl and Shift can
                              // both go down in the frame of the key they apply to. Releases do
                              // not count either.
                              return k.pressed &&
                                     !is_modifier(k.physical != Key::None ? k.physical : k.key);
                          },
                          [](const TextEvent&) { return true; },
                          [](const CopyEvent&) { return true; },
                          [](const CutEvent&) { return true; },
                          [](const PasteEvent&) { return true; },
                          [](const PointerButtonEvent&) { return true; },
                          [](const WheelEvent&) { return true; },
                          [](const auto&) { return false; },
                      },
                      e);
}

// The modifiers after a key event: modifier keys report the state before them.
void track_modifiers(Modifiers& mods, const KeyEvent& k) {
    // The event's own state comes first, then the modifier it changes is set over it. LeftCtrl
    // going down arrives with ctrl false and leaves mods.ctrl true.
    mods = k.mods;
    const Key key = k.physical != Key::None ? k.physical : k.key;
    if (key == Key::LeftCtrl || key == Key::RightCtrl) mods.ctrl = k.pressed;
    if (key == Key::LeftShift || key == Key::RightShift) mods.shift = k.pressed;
    if (key == Key::LeftAlt || key == Key::RightAlt) mods.alt = k.pressed;
    if (key == Key::LeftSuper || key == Key::RightSuper) mods.super = k.pressed;
}

}  // namespace

// Stops before the event that would spoil the frame and leaves it at the front of the queue. Ctrl
// down, A down, A up, Ctrl up becomes two frames: the two presses, then the two releases. The
// first event passes each test, since nothing is recorded yet, so a queue that is not empty gets
// shorter with each call.
std::vector<InputEvent> InputQueue::take_frame() {
    std::vector<InputEvent> out;
    std::set<int> changed;
    bool button_changed = false;
    bool modifiers_read = false;
    while (!queue_.empty()) {
        const InputEvent& e = queue_.front();
        // Ctrl let go right after the A of Ctrl+A (as xdotool sends a chord) must not
        // reach ImGui in the frame that A does: it would see A without Ctrl.
        if (modifiers_read && changes_modifiers(e)) break;
        if (reads_modifiers(e)) modifiers_read = true;
        if (const auto t = toggled(e)) {
            // A second change would overwrite the first in the state ImGui reads, and the press
            // would go unseen.
            if (changed.count(*t)) break;
            changed.insert(*t);
            if (std::holds_alternative<PointerButtonEvent>(e)) button_changed = true;
        } else if (std::holds_alternative<PointerMoved>(e) && button_changed) {
            // Moves before the button change may share its frame; a later one would replace the
            // position of the click.
            break;
        }
        // `e` refers to the front element, so it must not be read after this move and pop.
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return out;
}

// Pointer, buttons, modifiers and focus live in the queue's members from frame to frame. The batch
// is folded into them in order, and only the result is written to `io` and to the returned input.
FrameInput InputQueue::feed(ImGuiIO& io, std::vector<InputEvent> batch, bool keys_to_imgui) {
    // A key already held when the widget took the lock would otherwise stay down for ImGui,
    // because its release is skipped below.
    if (!keys_to_imgui) std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    for (const InputEvent& e : batch) {
        if (!keys_to_imgui &&
            (std::holds_alternative<KeyEvent>(e) || std::holds_alternative<TextEvent>(e) ||
             std::holds_alternative<CopyEvent>(e) || std::holds_alternative<CutEvent>(e) ||
             std::holds_alternative<PasteEvent>(e))) {
            // Modifiers are followed even for withheld keys, since clicks and the returned input
            // still need them. The withheld events also stay in `batch` and reach the caller.
            if (const auto* k = std::get_if<KeyEvent>(&e)) track_modifiers(mods_, *k);
            continue;
        }
        std::visit(Overload{
                       [&](const KeyEvent& k) {
                           track_modifiers(mods_, k);
                           const Key key = k.physical != Key::None ? k.physical : k.key;
                           const int i = key_index(k);
                           // The range test drops None, which is 0, and holds the index below
                           // Key::Count.
                           if (key == Key::Tab || key == Key::Escape || i <= 0 ||
                               i >= static_cast<int>(Key::Count))
                               return;
                           io.KeysDown[i] = k.pressed;
                       },
                       [&](const TextEvent& t) { io.AddInputCharactersUTF8(t.text.c_str()); },
                       [&](const CopyEvent&) {
                           // Ctrl is forced on because the event stands for the whole shortcut. C
                           // stays down until its release arrives or a frame is fed without keys.
                           mods_.ctrl = true;
                           io.KeysDown[static_cast<int>(Key::C)] = true;
                       },
                       [&](const CutEvent&) {
                           mods_.ctrl = true;
                           io.KeysDown[static_cast<int>(Key::X)] = true;
                       },
                       [&](const PasteEvent&) {
                           mods_.ctrl = true;
                           io.KeysDown[static_cast<int>(Key::V)] = true;
                       },
                       [&](const PointerMoved& m) { pointer_ = m.pos; },
                       [&](const PointerButtonEvent& b) {
                           // The button event brings its own position, so a click lands correctly
                           // even when no move came before it.
                           pointer_ = b.pos;
                           mods_ = b.mods;
                           buttons_[static_cast<int>(b.button)] = b.pressed;
                       },
                       [&](const WheelEvent& w) {
                           mods_ = w.mods;
                           // ImGui counts wheel notches; a line is one, 50 points are one.
                           const float k = w.unit == WheelUnit::Line   ? 1.0f
                                           : w.unit == WheelUnit::Page ? 10.0f
                                                                       : 1.0f / 50.0f;
                           // Added, not assigned, as one frame may hold several wheel events:
                           // three lines and 25 points make 3.5 notches. ImGui clears the sum when
                           // its frame ends.
                           io.MouseWheel += w.delta.y * k;
                           io.MouseWheelH += w.delta.x * k;
                       },
                       [&](const WindowFocusEvent& f) {
                           focused_ = f.focused;
                           io.AddFocusEvent(f.focused);
                           if (!f.focused) {
                               // Nothing stays held in a window that lost the keyboard.
                               std::fill(std::begin(buttons_), std::end(buttons_), false);
                               mods_ = {};
                           }
                       },
                       [&](const PointerGone&) { pointer_.reset(); },
                   },
                   e);
    }
    // ImGui takes -FLT_MAX as "no mouse".
    io.MousePos = pointer_ ? *pointer_ : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < 5; ++i) io.MouseDown[i] = buttons_[i];
    io.KeyCtrl = mods_.ctrl;
    io.KeyShift = mods_.shift;
    io.KeyAlt = mods_.alt;
    io.KeySuper = mods_.super;
    FrameInput in;
    // The batch can be moved out only here, after the loop has read it.
    in.events = std::move(batch);
    in.pointer = pointer_;
    std::copy(std::begin(buttons_), std::end(buttons_), std::begin(in.buttons_down));
    in.mods = mods_;
    in.window_focused = focused_;
    return in;
}

void setup_imgui_io(ImGuiIO& io) {
    // Lets one draw list pass 64K vertices while its indices stay 16 bits wide.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    // With keyboard navigation on, ImGui would move its own focus on the arrow keys, which do
    // reach it.
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    // The values stored are the indices at which feed() writes KeysDown, so both must keep using
    // Key's numbering.
    auto map = [&io](ImGuiKey k, Key v) { io.KeyMap[k] = static_cast<int>(v); };
    map(ImGuiKey_Tab, Key::Tab);
    map(ImGuiKey_LeftArrow, Key::ArrowLeft);
    map(ImGuiKey_RightArrow, Key::ArrowRight);
    map(ImGuiKey_UpArrow, Key::ArrowUp);
    map(ImGuiKey_DownArrow, Key::ArrowDown);
    map(ImGuiKey_PageUp, Key::PageUp);
    map(ImGuiKey_PageDown, Key::PageDown);
    map(ImGuiKey_Home, Key::Home);
    map(ImGuiKey_End, Key::End);
    map(ImGuiKey_Insert, Key::Insert);
    map(ImGuiKey_Delete, Key::Delete);
    map(ImGuiKey_Backspace, Key::Backspace);
    map(ImGuiKey_Space, Key::Space);
    map(ImGuiKey_Enter, Key::Enter);
    map(ImGuiKey_Escape, Key::Escape);
    // Key has no keypad Enter of its own, so both ImGui keys read the same slot.
    map(ImGuiKey_KeyPadEnter, Key::Enter);
    map(ImGuiKey_A, Key::A);
    map(ImGuiKey_C, Key::C);
    map(ImGuiKey_V, Key::V);
    map(ImGuiKey_X, Key::X);
    map(ImGuiKey_Y, Key::Y);
    map(ImGuiKey_Z, Key::Z);
}

// Presses build on each other within a batch: two Ctrl+Plus at zoom 1 return 1.2. A press at a
// limit still returns that limit.
std::optional<float> take_zoom_keys(std::vector<InputEvent>& events, float zoom) {
    std::optional<float> out;
    float z = zoom;
    std::erase_if(events, [&](const InputEvent& e) {
        const auto* k = std::get_if<KeyEvent>(&e);
        // Alt rules the shortcut out, since AltGr can arrive as Ctrl with Alt and is then used for
        // typing.
        if (!k || !k->mods.ctrl || k->mods.alt) return false;
        float next;
        if (k->key == Key::Plus || k->key == Key::Equals)
            next = z + 0.1f;
        else if (k->key == Key::Minus)
            next = z - 0.1f;
        else if (k->key == Key::Num0)
            next = 1.0f;
        else
            return false;
        // Releases are taken out too, but leave the zoom alone.
        if (k->pressed) {
            // Rounding to hundredths stops float error from piling up over many steps. From 2.95 a
            // step gives 3.05, which is held at 3.
            z = std::clamp(std::round(next * 100.0f) / 100.0f, 0.5f, 3.0f);
            out = z;
        }
        return true;
    });
    return out;
}

}  // namespace tavro::ui
