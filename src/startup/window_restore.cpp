/*
 * Turns the stored window record into a placement for the new window. The record is read from the
 * store as text and parsed, then filtered in two steps: a bad size or scale rejects the whole
 * record, while a bad position drops only the position.
 */
#include "startup/window_restore.h"

#include <algorithm>
#include <cmath>

#include "store/kv.h"

namespace tavro {

std::optional<WindowPlacement> placement_from_record(const WinSaved& record,
                                                     std::optional<float> ui_scale,
                                                     std::optional<ScreenRect> screen) {
    if (!record.normal_geometry) return std::nullopt;
    const WinGeo& g = *record.normal_geometry;
    const float w = g.inner_size_points.x, h = g.inner_size_points.y;
    // Written as a negated test so that a NaN scale is rejected too. A zero would break the
    // division further down.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 400 || w > 10000 || h < 300 || h > 10000 ||
        !(g.scale_factor > 0))
        return std::nullopt;
    WindowPlacement p;
    p.inner_size_points = {w, h};
    p.maximized = record.maximized;
    if (!g.outer_position_pixels) return p;
    const float x = g.outer_position_pixels->x, y = g.outer_position_pixels->y;
    bool accept = true;
    // On a 1920 x 1080 screen at 0,0 this accepts x from -40 to 1800 and y from -10 to 1000.
    if (screen && screen->w > 0 && screen->h > 0)
        accept = std::isfinite(x) && std::isfinite(y) && x >= screen->x - 40.0f &&
                 x <= screen->x + screen->w - 120.0f && y >= screen->y - 10.0f &&
                 y <= screen->y + screen->h - 80.0f;
    if (!accept) return p;
    const float scale = ui_scale ? std::clamp(*ui_scale, 0.9f, 1.3f) : 1.0f;
    // Pixels to points: x = 300 at scale 1.5 and zoom 1.0 gives 200.
    const float ppp = g.scale_factor * scale;
    p.position_points = std::make_pair(x / ppp, y / ppp);
    return p;
}

std::optional<WinSaved> read_window_record(const std::shared_ptr<Store>& store) {
    auto text = kv_storage_get_string(KvStorage{store}, kWindowKey);
    if (!text) return std::nullopt;
    auto rec = win_saved_from_text(*text);
    if (!rec) return std::nullopt;
    return std::move(*rec);
}

}  // namespace tavro
