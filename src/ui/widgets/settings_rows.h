#pragma once
// Building blocks of the settings cards: the card heading row, the description and
// title labels, the on/off row with its animated switch, the read-only "soon" forms,
// the labelled choice row and the interface-scale slider. Values are the caller's and
// are written in place in the frame of the change; the only state kept between frames
// is each switch's position, under its id.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/texts.h"
#include "ui/art/icons.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Row labels: semibold 13.5 in Theme.text.
FontId row_label_font();

// A wrapping description label, proportional 12, in `color`.
Response note_label(Ui& ui, Rgba color, std::string_view text);
// A card title: semibold 16 in `color`.
Response card_title(Ui& ui, Rgba color, std::string_view title);
// A card's heading row (call inside a horizontal row): the icon in a 24 x 24 box, then
// the title.
void section_icon(Ui& ui, std::uint8_t icon, const Theme& th, std::string_view title);

// The switch alone, 42 x 24; flips `value` and sets `changed` on a click or keyboard
// activation.
Response toggle_switch(Ui& ui, const Theme& th, bool& value, bool& changed);
// Label and description at the left, the switch at the right edge of the row.
void toggle_row(Ui& ui, const Theme& th, std::string_view label, std::string_view description,
                bool& value, bool& changed);
// The read-only form of a switch row: "{label} · {soon}", always off, faded, deaf.
void soon_row(Ui& ui, const Theme& th, std::string_view soon_word, std::string_view label,
              std::string_view description);

// A label above a segmented control; true when the choice changed.
bool choice_row(Ui& ui, const Theme& th, std::string_view label,
                std::span<const std::string_view> segments, std::size_t& selected);
// Read-only rows: "{label} · {soon}" above a faded, deaf control showing its first
// choice (or the given relay address).
void log_level_row_disabled(Ui& ui, const Theme& th, const Texts& tx);
void quality_row_disabled(Ui& ui, const Theme& th, const Texts& tx);
void relay_server_row_disabled(Ui& ui, const Theme& th, const Texts& tx,
                               std::string_view relay_address);

// "Interface scale" with its "%{}" value at the right.
void scale_row(Ui& ui, const Theme& th, const Texts& tx, float scale);
// The heading row and a slider from 90 % to 130 % in steps of 5; writes `scale` (0.9
// to 1.3) and returns true when the slider moved it.
bool scale_slider(Ui& ui, const Theme& th, const Texts& tx, float& scale);

// A horizontal slider over whole numbers min..max snapped to `step`, `width` wide,
// drawn with the built-in widget visuals; true when it changed `value`.
bool snapped_slider(Ui& ui, int& value, int min, int max, int step, float width);

}  // namespace tavro::ui
