#pragma once
// Small rows of the dialogs and forms: a radio row and a checkbox row (the consent
// dialog's choices) and the icon note (a rounded box with a line icon and wrapped text,
// used by the consent dialog and the connect form). Values are the caller's; the only
// state kept is the checkbox's hover animation under its id.
#include <cstdint>
#include <string_view>

#include "ui/art/theme.h"
#include "ui/toolkit/color.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// The full width x 26: a ring (a dot inside when selected) and a one-line label.
// Clickable only when enabled; the caller acts on the click.
Response radio_row(Ui& ui, const Theme& th, bool selected, std::string_view label, bool enabled);

// A 22 x 22 box and its label (inside a horizontal row); a click on either, when enabled,
// flips `checked` and sets `changed`.
void checkbox_row(Ui& ui, const Theme& th, bool& checked, bool enabled, std::string_view label,
                  bool& changed);

// The full width x max(text + 22, 40): a box in the surface colour, the icon at the left in
// `color`, the text wrapped beside it.
void icon_note(Ui& ui, const Theme& th, std::uint8_t icon, Rgba color, std::string_view label);

}  // namespace tavro::ui
