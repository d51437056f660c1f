#pragma once
// The main window's size, maximised state and position from the stored window record,
// kept only when they make sense on this screen: a size of 400..10000 x 300..10000
// points and a position inside the virtual screen (the union of every display).
#include <memory>
#include <optional>
#include <utility>

#include "store/records.h"
#include "store/store.h"

namespace tavro {

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct WindowPlacement {
    std::pair<float, float> inner_size_points{0, 0};
    bool maximized = false;
    std::optional<std::pair<float, float>> position_points;  // none: the system places it
};

// What a record allows; nothing when it has no normal geometry or an unusable size.
// `ui_scale` is the settings' zoom (clamped to 0.9..1.3), none when no settings read.
std::optional<WindowPlacement> placement_from_record(const WinSaved& record,
                                                     std::optional<float> ui_scale,
                                                     std::optional<ScreenRect> virtual_screen);

// The record under "window" in the store, read as text; nothing when absent, not UTF-8
// or unreadable.
std::optional<WinSaved> read_window_record(const std::shared_ptr<Store>& store);

}  // namespace tavro
