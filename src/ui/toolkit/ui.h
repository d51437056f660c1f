#pragma once
// The layout region widgets are placed in. A Ui holds a rectangle of room, a layout
// (top-down, left-to-right or right-to-left, items aligned at the start, centred or at
// the end across it, rows that wrap), a cursor and the item spacing; widgets take
// exactly the size they ask for at the next place and sense pointer and keyboard there.
// Child regions start where the parent's cursor stands and hand their used rectangle
// back. A row centred vertically needs its height before its items are drawn: it uses
// the height it had in the last frame (the toolkit asks for another frame when that
// changes), so a new row settles in the second frame.
//
// Opacity and the disabled state belong to a region and its children: set_opacity
// replaces the opacity in force; disable() makes everything inside deaf to pointer and
// keyboard and fades it by the style's disabled factor. A region made while the toolkit
// blocks input is deaf the same way without the fade.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ui/toolkit/anim.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/painter.h"
#include "ui/toolkit/text_layout.h"
#include "ui/toolkit/toolkit.h"

struct ImGuiWindow;

namespace tavro::ui {

enum class Dir : std::uint8_t { TopDown, LeftToRight, RightToLeft };
enum class Align : std::uint8_t { Min, Center, Max };

struct Layout {
    Dir dir = Dir::TopDown;
    Align cross = Align::Min;  // placement across the direction
    bool wrap = false;         // left-to-right rows that continue below when full

    static Layout top_down(Align cross = Align::Min) { return {Dir::TopDown, cross, false}; }
    static Layout left_to_right(Align cross = Align::Min) {
        return {Dir::LeftToRight, cross, false};
    }
    static Layout right_to_left(Align cross = Align::Center) {
        return {Dir::RightToLeft, cross, false};
    }
    static Layout centered_column() { return top_down(Align::Center); }
    static Layout wrapping_row() { return {Dir::LeftToRight, Align::Min, true}; }
    bool horizontal() const { return dir != Dir::TopDown; }
};

// What a widget's rectangle responds to.
struct Sense {
    bool click = false;
    bool drag = false;
    bool focusable = false;
    // A container that later items may lie on: it gives up the pointer to them (one
    // frame after they were hovered). Plain items take clicks at once.
    bool under_others = false;
    static Sense hover() { return {}; }
    static Sense clicks() { return {true, false, true, false}; }
    static Sense clicks_unfocusable() { return {true, false, false, false}; }
    static Sense drags() { return {true, true, true, false}; }
    static Sense container_clicks() { return {true, false, false, true}; }
};

struct Response {
    Id id = 0;
    Rect rect;
    bool enabled = true;
    bool hovered = false;
    bool held = false;       // a pointer button pressed on it is still down
    bool clicked = false;    // primary click, or Enter/Space while focused
    bool has_focus = false;  // keyboard focus
    bool gained_focus = false;
    bool lost_focus = false;
    bool changed = false;  // the widget changed the value it edits
};

class Ui {
  public:
    // The root region of the current ImGui window: its content area, or `rect`.
    static Ui root(Toolkit& tk, Layout layout = {}, std::optional<Rect> rect = std::nullopt);
    ~Ui();
    Ui(Ui&& o) noexcept;
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;
    Ui& operator=(Ui&&) = delete;

    Toolkit& tk() const { return *tk_; }
    Id id() const { return id_; }
    // A stable id from this region's id and a key of our own (never outside text).
    Id make_id(std::string_view key) const { return hash_id(id_, key); }
    Id make_id(std::uint64_t key) const { return hash_id(id_, key); }
    // The next id by position: stable while the drawing order stays the same.
    Id next_auto_id();

    const Layout& layout() const { return layout_; }
    Rect max_rect() const { return max_; }
    Rect min_rect() const;  // what the items so far used
    Vec2 cursor() const { return cursor_; }
    // Room left in the layout direction (the full extent across it).
    Vec2 available_size() const;
    float available_width() const { return available_size().x; }

    Vec2 spacing() const { return spacing_; }
    void set_spacing(Vec2 s) { spacing_ = s; }
    void set_spacing_x(float x) { spacing_.x = x; }
    void set_spacing_y(float y) { spacing_.y = y; }
    void add_space(float amount);
    // The used rectangle grows to at least this size (a card's minimum content size).
    void set_min_size(Vec2 size);

    float opacity() const { return opacity_; }
    void set_opacity(float opacity);  // replaces the opacity in force
    bool enabled() const { return !disabled_; }
    void disable();
    // Made while the toolkit blocks input (a modal dialog is open): senses nothing, as a
    // disabled region does, but looks as it always does.
    bool deaf() const { return deaf_; }

    Painter painter() const;

    // The rectangle of exactly `size` at the next place.
    Rect allocate(Vec2 size);
    Response allocate_exact(Vec2 size, Sense sense);
    Response allocate_exact(Vec2 size, Sense sense, Id id);
    // Interaction over a rectangle already placed.
    Response interact(const Rect& r, Id id, Sense sense);

    // A plain label: wrapped at the room left (or one row per line with wrap false).
    Response label(std::string_view text, FontId font, Rgba color, bool wrap = true);
    Response galley(const Galley& g, Sense sense = Sense::hover());

    // Child regions; each returns the rectangle its items used.
    template <class F>
    Rect child(Layout layout, F&& f) {
        Ui c = make_child(layout);
        f(c);
        return finish_child(c);
    }
    // A child whose room is at most `max_size` (a card of a grid); in a wrapping row it
    // starts a new row when that width does not fit.
    template <class F>
    Rect child_sized(Vec2 max_size, Layout layout, F&& f) {
        Ui c = make_child(layout, max_size);
        f(c);
        return finish_child(c);
    }
    template <class F>
    Rect horizontal(F&& f) {
        return child(Layout::left_to_right(Align::Min), std::forward<F>(f));
    }
    template <class F>
    Rect horizontal_centered(F&& f) {
        return child(Layout::left_to_right(Align::Center), std::forward<F>(f));
    }
    template <class F>
    Rect right_to_left(F&& f, Align cross = Align::Center) {
        return child(Layout::right_to_left(cross), std::forward<F>(f));
    }
    template <class F>
    Rect vertical(F&& f) {
        return child(Layout::top_down(Align::Min), std::forward<F>(f));
    }
    template <class F>
    Rect centered_column(F&& f) {
        return child(Layout::centered_column(), std::forward<F>(f));
    }
    template <class F>
    Rect horizontal_wrapped(F&& f) {
        return child(Layout::wrapping_row(), std::forward<F>(f));
    }
    // The same layout in a scope of its own (spacing, opacity, disabled stay inside).
    template <class F>
    Rect scope(F&& f) {
        return child(layout_, std::forward<F>(f));
    }
    // A child over a given rectangle; the parent's cursor does not move.
    template <class F>
    Rect child_rect(const Rect& r, Layout layout, F&& f) {
        Ui c(*tk_, r, layout, hash_id(id_, std::uint64_t{0x5EED} + children_++), this, true);
        f(c);
        return c.min_rect();
    }

  private:
    Ui(Toolkit& tk, Rect max, Layout layout, Id id, Ui* parent, bool fixed);
    Ui make_child(Layout layout, std::optional<Vec2> max_size = std::nullopt);
    Rect finish_child(Ui& c);
    void place_used(const Rect& used);
    float row_height(float item_h) const;
    float cross_y(float h) const;

    Toolkit* tk_;
    ImGuiWindow* window_ = nullptr;
    Ui* parent_ = nullptr;
    Id id_ = 0;
    Layout layout_;
    Rect max_;
    Vec2 cursor_;
    Vec2 spacing_{8, 8};
    std::optional<Rect> used_;
    bool has_items_ = false;
    bool root_ = false;
    float row_top_ = 0, row_h_ = 0, line_h_ = 0;
    Vec2 min_size_{0, 0};
    float opacity_ = 1;
    bool disabled_ = false;
    bool deaf_ = false;
    int alpha_pushes_ = 0;
    bool began_disabled_ = false;
    std::uint64_t children_ = 0, autos_ = 0;
    bool moved_from_ = false;
};

// Attaches a tooltip to a response: shown while it is hovered.
void hover_text(Ui& ui, const Response& r, std::string_view text);

}  // namespace tavro::ui
