#pragma once
// The widget gallery: one sheet with every shared widget in each of its states (rest,
// hover, pressed, keyboard focus, disabled, selected, on and off), the line icons, the
// mascot's moods and the diagnostics label. States that need the pointer or the focus
// on one widget are drawn as cells that a pass fills in later: the gallery moves the
// pointer there (or gives the focus), takes a picture and copies the cell.
#include <string>
#include <string_view>
#include <vector>

#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::gallery {

enum class PassKind { Hover, Press, Focus };

struct Cell {
    std::string key;
    ui::Rect rect;        // what a pass copies (the widget and its focus ring)
    ui::Vec2 point;       // where the pointer goes
    ui::Id focus_id = 0;  // what a focus pass focuses
    PassKind kind = PassKind::Hover;
};

// One picture's worth of states: at most one pointer cell (hover or press) and at
// most one focus cell, which do not disturb each other.
struct Pass {
    const Cell* pointer = nullptr;
    const Cell* focus = nullptr;
};
std::vector<Pass> plan_passes(const std::vector<Cell>& cells);

class Sheet {
  public:
    static constexpr int kPages = 2;  // controls; graphics and diagnostics
    // Draws one page of the sheet; `mask` is the mascot mask texture (may be null).
    void draw(ui::Ui& ui, int page, const ui::Theme& th, const Texts& tx, ui::TextureRef mask);
    // The cells recorded by the last draw that a pass fills.
    const std::vector<Cell>& cells() const { return cells_; }
    // Window size the sheet is laid out for, in points.
    static constexpr float kWidth = 1280, kHeight = 1000;

  private:
    void add(std::string key, PassKind kind, const ui::Response& r, ui::Id focus = 0);
    void add_rect(std::string key, PassKind kind, const ui::Rect& r, ui::Vec2 point,
                  ui::Id focus = 0);
    std::vector<Cell> cells_;
};

}  // namespace tavro::gallery
