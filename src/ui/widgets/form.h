#pragma once
// The input widgets pages share: the segmented control (one of a few choices, a pill
// sliding under the chosen segment), the text field (a single-line edit in a rounded
// box with an optional icon) and the option chip (a pill-shaped choice with an
// optional icon and a smaller detail text). They keep no state of their own beyond
// animation values and the edit's cursor, kept by the toolkit under their ids.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Segments 92 wide whatever their labels; `selected` is read and written. True when a
// click (or keyboard activation) chose another segment. Two controls in one region
// must differ in their first label (it keys the pill's animation).
bool segmented_control(Ui& ui, const Theme& th, std::span<const std::string_view> labels,
                       std::size_t& selected);

// The id of segment `i` of the control drawn in `region` whose first label is
// `first_label` (to request keyboard focus for it).
Id segment_id(Id region, std::size_t i, std::string_view first_label);

// Edits `buffer` in place (no filter, no length limit). The response is the edit's:
// its id, hover, focus, changed and lost-focus states; a field left with Enter in this
// frame has lost_focus and the frame's input holds the Enter press.
Response text_field(Ui& ui, const Theme& th, std::string& buffer, std::string_view placeholder,
                    std::uint8_t icon, bool monospace, std::optional<float> width, bool enabled);

// A text field's edit as a hook sees it: while the field has the keyboard, after the
// edit's own changes of the frame. Positions are in code points.
class TextEditAccess {
  public:
    virtual std::string_view text() const = 0;
    virtual std::size_t cursor() const = 0;
    // Replaces the whole text and puts a collapsed cursor at `cursor`.
    virtual void replace(std::string_view text, std::size_t cursor) = 0;

  protected:
    ~TextEditAccess() = default;
};

// What a caller that owns a field's clipboard and cursor asks of it.
struct TextFieldHook {
    // Ctrl+C, X and V do nothing inside the edit; the caller acts on the frame's Copy,
    // Cut and Paste events itself.
    bool own_clipboard = false;
    // Called in every frame the field has the keyboard.
    std::function<void(TextEditAccess&)> edit;
};

Response text_field(Ui& ui, const Theme& th, std::string& buffer, std::string_view placeholder,
                    std::uint8_t icon, bool monospace, std::optional<float> width, bool enabled,
                    const TextFieldHook& hook);

// Puts the kept cursor of a field's edit (`edit`: the field's response id) at `cursor`
// code points, collapsed, for when it takes the keyboard again; nothing when the toolkit
// keeps no state for that edit.
void set_text_edit_cursor(Id edit, std::size_t cursor);

// A chip whose click the caller acts on (it toggles nothing itself).
Response option_chip(Ui& ui, const Theme& th, std::string_view label, std::uint8_t icon,
                     bool selected, std::optional<std::string_view> detail);

}  // namespace tavro::ui
