#pragma once
// ui/art/: the look of the interface, painted from code: the two colour themes, the line
// icons, the mascot Tulpo with its silhouette and ink burst, and the application icon.
//
// The two colour themes (day and night), the per-frame Theme record every widget takes
// its colours from, and the style of the toolkit's built-in widgets for each theme:
// the visuals record and the two ImGuiStyle copies made from it.
#include <imgui.h>

#include "ui/toolkit/color.h"
#include "ui/toolkit/painter.h"
#include "ui/toolkit/toolkit.h"

namespace tavro::ui {

struct Theme {
    TextureRef bg_gradient = nullptr;
    Rgba bg, surface, raised, border, text, text_muted;
    Rgba accent, accent_alt, on_accent, primary, primary_hover, on_primary;
    Rgba ok, warn, danger, violet;
    bool dark = true;
    bool reduce_motion = false;
};

// The column of the table for `dark`; `bg_gradient` is the texture of that theme.
Theme make_theme(bool dark, bool reduce, TextureRef grad_dark, TextureRef grad_light);

// Floating windows, banners and toasts: offset (0, 6), blur 22, black at alpha 110 at
// night and 34 by day.
Shadow theme_shadow(bool dark);

// Sizes and families of the theme's text styles (Small, Body, Button, Heading,
// Monospace) are those of text_style_font in fonts.h.

// The built-in widgets' style for a theme: spacing, the five interaction states,
// selection, backgrounds, windows and menus.
Visuals theme_visuals(const Theme& t);
// Writes the visuals into an ImGui style; what the visuals do not name stays as it was.
void apply_visuals(const Visuals& v, ImGuiStyle& style);

// The toolkit's style for each theme. Applying a theme makes it the preference,
// changes a copy of that theme's style, stores it back (the other theme's is left
// alone), and makes it ImGui's current style and the toolkit's visuals. Linux has no
// window-theme command for the title bar, so nothing is sent to the window for it.
class StyleBook {
  public:
    StyleBook();
    void apply(Toolkit& tk, const Theme& t);
    const ImGuiStyle& style(bool dark) const { return dark ? dark_ : light_; }
    bool preference_dark() const { return preference_dark_; }

  private:
    ImGuiStyle dark_, light_;
    bool preference_dark_ = true;
};

}  // namespace tavro::ui
