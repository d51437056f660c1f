#pragma once
// ui/toolkit/: the toolkit layer over Dear ImGui that the widgets, pages and shell draw
// through (colours, painter, text layout, fonts, animation, input, focus, layout regions
// and containers). It knows nothing of the application core.
//
// The toolkit of one window: fonts, animation store, focus model, this frame's input
// and time, the style visuals of the built-in widgets, pointer-shape and repaint
// requests, and last frame's sizes by id for layouts that must know a size before
// their content is drawn. The GUI host (or a test harness) owns one, starts each frame
// with begin_frame before ImGui::NewFrame and ends it with end_frame before Render.
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "ui/toolkit/anim.h"
#include "ui/toolkit/color.h"
#include "ui/toolkit/focus.h"
#include "ui/toolkit/fonts.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/input.h"
#include "ui/toolkit/painter.h"

namespace tavro::ui {

// Hidden: no pointer over the window this frame (a picture of another pointer stands in).
enum class Cursor : std::uint8_t { Default, PointingHand, Text, ResizeHorizontal, Move, Hidden };

struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;
    static Margin same(float v) { return {v, v, v, v}; }
    static Margin symmetric(float x, float y) { return {x, x, y, y}; }
    bool operator==(const Margin&) const = default;
};

// Looks of the built-in widgets in one interaction state.
struct WidgetVisual {
    Rgba fill;
    Rgba weak_fill;
    Stroke bg_stroke;  // the frame
    Stroke fg_stroke;  // text and marks
    float rounding = 0;
    float expansion = 0;
};

// The style of the built-in widgets and windows; the theme fills it and the ImGui
// style is made from it.
struct Visuals {
    bool dark = true;
    WidgetVisual noninteractive, inactive, hovered, active, open;
    Rgba selection_fill;
    Stroke selection_stroke;
    Rgba hyperlink;
    Rgba faint_bg, extreme_bg, text_edit_bg;
    Rgba warn_fg, error_fg;
    Stroke text_cursor;
    float window_rounding = 0, menu_rounding = 0;
    Rgba window_fill;
    Stroke window_stroke;
    Shadow window_shadow, popup_shadow;
    Rgba panel_fill;
    Vec2 item_spacing{8, 8};
    Vec2 button_padding{12, 6};
    Vec2 interact_size{28, 28};
    float combo_height = 300;
    float scroll_width = 8, thin_scroll_width = 5;
    Margin text_edit_margin{6, 6, 4, 4};
    float disabled_factor = 0.6f;
};

class Toolkit {
  public:
    Fonts fonts;
    AnimStore anim;
    FocusModel focus;
    Visuals visuals;
    // When set, every painter handed out also records its calls here (tests).
    ShapeLog* shape_log = nullptr;

    // `screen` is the window's content rectangle in points.
    void begin_frame(double now, FrameInput input, float pixels_per_point, Rect screen);
    void end_frame();

    double time() const { return now_; }
    const FrameInput& input() const { return input_; }
    // This frame's events, for a widget that takes some out before the others read them.
    std::vector<InputEvent>& events() { return input_.events; }
    float pixels_per_point() const { return ppp_; }
    Rect screen_rect() const { return screen_; }

    // What is left of the window for panels placed after the ones drawn so far.
    Rect& available_rect() { return available_; }

    void request_repaint() { repaint_ = true; }
    void request_repaint_after(double seconds);
    // A frame is wanted at once (something moves or asked), or after a delay.
    bool repaint_wanted() const { return repaint_ || anim.moving() || size_changed_; }
    std::optional<double> repaint_after() const { return repaint_after_; }

    // While set, the regions made are deaf (nothing in them senses the pointer or keys or
    // takes the focus; they look the same) and floating areas let the pointer through:
    // for what lies behind or above an open modal dialog. Cleared at each frame's start.
    void block_input(bool on) { input_blocked_ = on; }
    bool input_blocked() const { return input_blocked_; }

    void set_cursor(Cursor c) { cursor_ = c; }
    Cursor cursor() const { return cursor_; }

    // Sizes remembered from the last frame, by id; a change asks for another frame so
    // a layout that used the old size settles.
    Vec2 remembered_size(Id id) const;
    void remember_size(Id id, Vec2 size);

    // The rectangle of the focused text field, for input methods; none when no field
    // has the keyboard.
    std::optional<Rect> text_input_rect;

  private:
    double now_ = 0;
    FrameInput input_;
    float ppp_ = 1;
    Rect screen_, available_;
    bool repaint_ = false, size_changed_ = false, input_blocked_ = false;
    std::optional<double> repaint_after_;
    Cursor cursor_ = Cursor::Default;
    struct Remembered {
        Vec2 size;
        double used;
    };
    std::unordered_map<Id, Remembered> sizes_;
};

}  // namespace tavro::ui
