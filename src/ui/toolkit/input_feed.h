#pragma once
// Hands ordered input events to ImGui 1.86, which reads key, button and modifier state
// once per frame: a press and its release in one frame would be lost, a click would land
// where the pointer went after it, and a shortcut would be read with the modifiers of
// the frame's end. So each frame takes the events up to the first second change of one
// key or button, a pointer move after a button change, or a change of a modifier after
// an event that reads them (a key press, text, a click, the wheel); the rest waits for
// the next frame, which the host asks for at once. What ImGui is fed is filtered: Tab
// and Escape are kept from it (focus moves are ours, and Escape leaves a text field
// without undoing what was typed), and Copy/Cut/Paste reach it as Ctrl with C/X/V.
#include <deque>
#include <vector>

#include "ui/toolkit/input.h"

struct ImGuiIO;

namespace tavro::ui {

class InputQueue {
  public:
    void push(InputEvent e) { queue_.push_back(std::move(e)); }
    void push(std::vector<InputEvent> es) {
        for (auto& e : es) queue_.push_back(std::move(e));
    }
    bool pending() const { return !queue_.empty(); }

    // The events of the next frame (see above).
    std::vector<InputEvent> take_frame();

    // Feeds `batch` to ImGui and returns the frame's input: the events and the
    // pointer, buttons, modifiers and window focus after them. Without `keys_to_imgui`
    // (a widget held the focus lock in the last frame: its keys are for it alone) ImGui
    // gets no key, text or clipboard event and every key is up for it.
    FrameInput feed(ImGuiIO& io, std::vector<InputEvent> batch, bool keys_to_imgui = true);

    void set_window_focused(bool f) { focused_ = f; }

  private:
    std::deque<InputEvent> queue_;
    std::optional<Vec2> pointer_;
    bool buttons_[5] = {};
    Modifiers mods_;
    std::optional<bool> focused_;
};

// ImGui's key map onto Key (key state is indexed by Key), and the renderer flags every
// renderer here honours.
void setup_imgui_io(ImGuiIO& io);

// Ctrl with plus or equals zooms in by 0.1, Ctrl with minus out, Ctrl with 0 back to
// 1, held within [0.5, 3]. The key events used are taken out of `events`. Returns the
// new zoom when one of them was pressed.
std::optional<float> take_zoom_keys(std::vector<InputEvent>& events, float zoom);

}  // namespace tavro::ui
