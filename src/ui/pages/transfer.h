#pragma once
// The file-transfer page, or its empty state when there is nothing to show.
#include <cstddef>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/gui_port.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Draws the page into `ui` (the page router's child area), including its own scroll area
// and the glue the router keeps for it; texts in the language of `app.lang`.
void transfer_view(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& theme, double now);

// Column titles in upper case: each code point's Unicode mapping, the same in every
// language ("Tarih" becomes "TARIH", never with a dotted capital I).
std::string upper_case(std::string_view text);
// The height of a pane's list of `rows` files: rows of 32, 2 apart, as many whole rows as
// fit in 180.
float file_list_height(std::size_t rows);
// The label of a transfer on its way: "%42 · arm carrying" for a progress of 0.42.
std::string sending_label(const Texts& tx, float progress);

}  // namespace tavro::ui
