#pragma once
// Containers over ImGui windows: side, top and central panels that share the window
// between them, floating areas with an id, an anchor and a layer, frames (fill, stroke,
// corner radii, inner margins, shadow) around content of any size, and vertical scroll
// areas. Each gives its content a Ui; the frame is painted under the content once the
// content's size is known. Shadows are painted outside the window's clip so they fall
// over what lies below.
#include <functional>
#include <optional>
#include <string_view>

#include "ui/toolkit/painter.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

struct FrameStyle {
    Rgba fill;
    Stroke stroke;  // drawn inside the frame's edge
    Rounding rounding;
    Margin inner;
    std::optional<Shadow> shadow;
};

enum class Anchor : std::uint8_t {
    TopLeft,
    TopCenter,
    TopRight,
    CenterLeft,
    Center,
    CenterRight,
    BottomLeft,
    BottomCenter,
    BottomRight,
};

// Layers from bottom to top. Tooltip is the topmost; areas there never take input.
enum class Order : std::uint8_t { Background, Middle, Foreground, Tooltip };

struct AreaOptions {
    std::string_view id;  // the ImGui window name: a fixed "tavro_..." text
    Anchor anchor = Anchor::TopLeft;
    Vec2 offset{0, 0};
    Order order = Order::Middle;
    bool interactable = true;
    FrameStyle frame;
    std::optional<float> width;  // fixed outer width; else the content's
    float opacity = 1;           // of the whole area, frame included
};

using UiFn = std::function<void(Ui&)>;

// A frame in the flow of `ui`: content first, then the frame under it. Returns the
// frame's outer rectangle.
Rect frame(Ui& ui, const FrameStyle& style, const UiFn& content);
// Paints a frame's fill, stroke and shadow over `outer`.
void paint_frame(const Painter& p, const Rect& outer, const FrameStyle& style);

// A floating area anchored to the window; returns its outer rectangle (as drawn in
// this frame: an area sizes itself to its content, so its first frame is hidden).
Rect area(Toolkit& tk, const AreaOptions& opts, const UiFn& content);

// A layer over the whole window in the foreground order, filled with `fill`, that takes
// the pointer: what lies under a modal dialog does not react while it is open. Areas
// opened after it lie above it.
void modal_layer(Toolkit& tk, std::string_view id, Rgba fill);

// Panels take room from tk.available_rect(): the side panel its full height at the
// left, the top panel its full width at the top (as high as its content was), the
// central panel what is left. Each returns the panel's rectangle.
Rect left_panel(Toolkit& tk, std::string_view id, float width, const FrameStyle& style,
                const UiFn& content);
Rect top_panel(Toolkit& tk, std::string_view id, const FrameStyle& style, const UiFn& content);
Rect central_panel(Toolkit& tk, std::string_view id, const FrameStyle& style, const UiFn& content);

// A vertical scroll area taking the room left in `ui`; the content's Ui is as wide as
// the area (less the scroll bar when one shows). The bar's grab is the style's thin
// width at rest and its full width under the pointer.
Rect scroll_vertical(Ui& ui, std::string_view id, const UiFn& content);

// The popup `popup` (opened with ImGui::OpenPopupEx) as a menu in `style`: as wide as its
// content and at most the style's drop-down height tall, scrolling past that. Returns
// the popup window's rectangle while it is open; `content` may close it with
// ImGui::CloseCurrentPopup, and Escape does.
std::optional<Rect> popup_menu(Toolkit& tk, Id popup, const FrameStyle& style, const UiFn& content);

}  // namespace tavro::ui
