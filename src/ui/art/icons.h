#pragma once
// The line icons: 44 vector drawings on a 24 x 24 grid, stroked in one colour at any
// size. Nothing is shipped as an image.
#include <cstdint>
#include <vector>

#include "ui/toolkit/color.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/painter.h"

namespace tavro::ui {

enum class Icon : std::uint8_t {
    Search,
    Folder,
    File,
    FileText,
    Image,
    Archive,
    Video,
    Code,
    Database,
    Shield,
    Drive,
    Clock,
    Gear,
    Download,
    Check,
    Warning,
    Info,
    AngleLeft,
    AngleRight,
    AngleDown,
    AngleUp,
    Menu,
    Sun,
    Moon,
    Cross,
    History,
    Plus,
    Minus,
    Layers,
    Pause,
    Play,
    House,
    Monitor,
    Sliders,
    Eye,
    EyeOff,
    Refresh,
    Copy,
    Send,
    Drop,
    Link,
    ChatBubble,
    Pin,
    PinFilled,
};
inline constexpr std::uint8_t kIconCount = 44;
inline constexpr std::uint8_t kNoIcon = 255;  // records and widgets: no icon

// Stroke width at a size: max(size x 0.085, 1.2) points.
float icon_stroke_width(float size);

// Adds the icon's shapes, in the order of its drawing, centred on (cx, cy) and `size`
// points across. Values outside the set, a stroke that is not positive or a colour
// that is all zero draw nothing.
void paint_line_icon(std::uint8_t icon, const Painter& p, float cx, float cy, float size,
                     Rgba color);
inline void paint_line_icon(Icon icon, const Painter& p, float cx, float cy, float size,
                            Rgba color) {
    paint_line_icon(static_cast<std::uint8_t>(icon), p, cx, cy, size, color);
}

// The outline of the crescent, in grid units: the samples of two circles kept and
// joined as the moon's outline (73 points).
std::vector<Vec2> moon_outline();

}  // namespace tavro::ui
