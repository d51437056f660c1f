#pragma once
// The toolkit's own plain widgets as the shell uses them, drawn in the style visuals of
// the theme (the built-in look, not the app's styled buttons): a text button and an
// animated progress bar.
#include <limits>
#include <string_view>

#include "ui/toolkit/ui.h"

namespace tavro::ui {

// Body text with the style's button padding, at least the style's interactive height,
// filled by interaction state; at most `max_width` wide, the label cut with "…" to fit.
Response toolkit_button(Ui& ui, std::string_view label,
                        float max_width = std::numeric_limits<float>::infinity());

// The width toolkit_button gives `label` when nothing bounds it.
float toolkit_button_width(Toolkit& tk, std::string_view label);

// `width` x 10, filled to `fraction` (0..1) in the selection colour over the faint one.
void progress_bar(Ui& ui, float width, float fraction);

}  // namespace tavro::ui
