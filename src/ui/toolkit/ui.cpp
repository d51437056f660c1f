// Layout regions over ImGui windows: placement, children, interaction through ImGui's
// item and button behaviour, and the content size handed back to the window.
#include "ui/toolkit/ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>

namespace tavro::ui {

// Places widgets inside the current ImGui window by moving a cursor through a rectangle, down a
// column or along a row. A root region is made from the window; allocate hands out rectangles and
// interact turns them into ImGui items with hover, click and focus results. Nested regions come
// from make_child, which leaves the parent's cursor where it is, so finish_child has to follow
// before the parent places its next item. Heights that are unknown while drawing are taken from
// the last frame through the toolkit's remembered sizes. When the root is destroyed it reports the
// used extent to the window.
Ui Ui::root(Toolkit& tk, Layout layout, std::optional<Rect> rect) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    Rect r;
    if (rect) {
        r = *rect;
    } else {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        r = Rect::from_min_size(p, {std::max(avail.x, 0.0f), std::max(avail.y, 0.0f)});
    }
    Ui ui(tk, r, layout, hash_id(w ? w->ID : 0, std::string_view("tavro_ui")), nullptr, true);
    ui.root_ = true;
    ui.deaf_ = tk.input_blocked();
    ui.spacing_ = tk.visuals.item_spacing;
    return ui;
}

// The parent's spacing, opacity, disabled and deaf state are copied here once, so later changes to
// the parent do not reach a child that already exists.
Ui::Ui(Toolkit& tk, Rect max, Layout layout, Id id, Ui* parent, bool fixed)
    : tk_(&tk),
      window_(ImGui::GetCurrentWindow()),
      parent_(parent),
      id_(id),
      layout_(layout),
      max_(max) {
    if (parent) {
        spacing_ = parent->spacing_;
        opacity_ = parent->opacity_;
        disabled_ = parent->disabled_;
        deaf_ = parent->deaf_;
    }
    cursor_ = layout.dir == Dir::RightToLeft ? Vec2{max.max.x, max.min.y} : max.min;
    row_top_ = max.min.y;
    // Centring in a row needs its height before the items are known. A fixed region uses its whole
    // height, a row inside a row takes the parent's, and other rows use their height from the last
    // frame, which is zero the first time.
    if (layout.horizontal()) {
        if (fixed)
            row_h_ = max.height();
        else if (parent && parent->layout_.horizontal())
            row_h_ = parent->row_height(0);
        else
            row_h_ = tk.remembered_size(id).y;
    }
}

// The ImGui pushes counted in alpha_pushes_ and began_disabled_ pass to the new object; marking
// the source keeps its destructor from undoing them a second time.
Ui::Ui(Ui&& o) noexcept
    : tk_(o.tk_),
      window_(o.window_),
      parent_(o.parent_),
      id_(o.id_),
      layout_(o.layout_),
      max_(o.max_),
      cursor_(o.cursor_),
      spacing_(o.spacing_),
      used_(o.used_),
      has_items_(o.has_items_),
      root_(o.root_),
      row_top_(o.row_top_),
      row_h_(o.row_h_),
      line_h_(o.line_h_),
      min_size_(o.min_size_),
      opacity_(o.opacity_),
      disabled_(o.disabled_),
      deaf_(o.deaf_),
      alpha_pushes_(o.alpha_pushes_),
      began_disabled_(o.began_disabled_),
      children_(o.children_),
      autos_(o.autos_) {
    o.moved_from_ = true;
}

// Undoes the pushes this region made itself. ImGui keeps them on stacks, so nested regions must be
// destroyed before the ones around them.
Ui::~Ui() {
    if (moved_from_) return;
    if (began_disabled_) ImGui::EndDisabled();
    if (alpha_pushes_) ImGui::PopStyleVar(alpha_pushes_);
    // Only the root reports, since children reach it through finish_child, and only while its own
    // window is current.
    if (root_ && window_ && ImGui::GetCurrentWindow() == window_) {
        // The window's content size (scrolling) covers what was laid out.
        const Rect used = min_rect();
        window_->DC.CursorMaxPos.x = std::max(window_->DC.CursorMaxPos.x, used.max.x);
        window_->DC.CursorMaxPos.y = std::max(window_->DC.CursorMaxPos.y, used.max.y);
    }
}

Id Ui::next_auto_id() {
    // The high bit keeps these ids apart from the small counter values that make_child hashes with
    // the same parent id. The counter follows call order, so a widget keeps its id between frames
    // only while the same calls come before it; pass an explicit id where that order can change.
    return hash_id(id_, (std::uint64_t{1} << 40) | autos_++);
}

// With nothing placed this is an empty rectangle at the starting corner. A minimum size grows it
// away from that corner, so leftwards in a right-to-left row.
Rect Ui::min_rect() const {
    const Vec2 start = layout_.dir == Dir::RightToLeft ? Vec2{max_.max.x, max_.min.y} : max_.min;
    Rect r = used_ ? *used_ : Rect{start, start};
    if (min_size_.x > r.width()) {
        if (layout_.dir == Dir::RightToLeft)
            r.min.x = r.max.x - min_size_.x;
        else
            r.max.x = r.min.x + min_size_.x;
    }
    if (min_size_.y > r.height()) r.max.y = r.min.y + min_size_.y;
    return r;
}

Vec2 Ui::available_size() const {
    // The spacing the next item would get is taken off beforehand, so an item of exactly this size
    // still fits.
    const float gap_x = has_items_ && layout_.horizontal() ? spacing_.x : 0;
    const float gap_y = has_items_ && !layout_.horizontal() ? spacing_.y : 0;
    switch (layout_.dir) {
        case Dir::TopDown:
            return {std::max(max_.width(), 0.0f), std::max(max_.max.y - cursor_.y - gap_y, 0.0f)};
        case Dir::LeftToRight:
            return {std::max(max_.max.x - cursor_.x - gap_x, 0.0f),
                    std::max(max_.max.y - row_top_, 0.0f)};
        case Dir::RightToLeft:
            break;
    }
    return {std::max(cursor_.x - gap_x - max_.min.x, 0.0f), std::max(max_.max.y - row_top_, 0.0f)};
}

// Zero, negative and NaN amounts do nothing. After an item, with a spacing of 8, add_space(12)
// moves the cursor by 20.
void Ui::add_space(float amount) {
    if (!(amount > 0)) return;
    const bool had = has_items_;
    // Space is an item of its own, without the spacing around it.
    switch (layout_.dir) {
        case Dir::TopDown:
            cursor_.y += (had ? spacing_.y : 0) + amount;
            break;
        case Dir::LeftToRight:
            cursor_.x += (had ? spacing_.x : 0) + amount;
            break;
        case Dir::RightToLeft:
            cursor_.x -= (had ? spacing_.x : 0) + amount;
            break;
    }
    // Makes the next item start right at the cursor, with no spacing added after the space.
    has_items_ = false;
    const Rect mark{cursor_, cursor_};
    used_ = used_ ? used_->union_with(mark) : mark;
}

void Ui::set_min_size(Vec2 size) {
    min_size_ = size;
}

// Replaces the region's opacity, with NaN read as fully opaque. The ImGui alpha is pushed as well,
// so that widgets drawn by ImGui itself fade like those drawn through painter().
void Ui::set_opacity(float opacity) {
    opacity_ = std::clamp(std::isnan(opacity) ? 1.0f : opacity, 0.0f, 1.0f);
    if (ImGui::GetCurrentContext()) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha,
                            opacity_ * (disabled_ ? tk_->visuals.disabled_factor : 1.0f));
        ++alpha_pushes_;
    }
}

void Ui::disable() {
    if (disabled_) return;
    disabled_ = true;
    if (ImGui::GetCurrentContext()) {
        ImGui::BeginDisabled(true);
        // Set only by the region that called BeginDisabled; children inherit disabled_ alone and
        // so do not end it.
        began_disabled_ = true;
    }
}

// Opacity is fixed at the time of the call, so a painter taken before set_opacity or disable keeps
// the old value.
Painter Ui::painter() const {
    ImDrawList* dl = window_ ? window_->DrawList : nullptr;
    const float o = opacity_ * (disabled_ ? tk_->visuals.disabled_factor : 1.0f);
    return Painter(dl, tk_->pixels_per_point(), o, tk_->shape_log);
}

float Ui::row_height(float item_h) const {
    return std::max({row_h_, line_h_, item_h});
}

// In a row 28 high, a centred item of 20 starts 4 below the row's top. The height is what is known
// so far, and items already placed are not moved when a taller one follows.
float Ui::cross_y(float h) const {
    switch (layout_.cross) {
        case Align::Min:
            break;
        case Align::Center:
            return row_top_ + (row_height(h) - h) * 0.5f;
        case Align::Max:
            return row_top_ + row_height(h) - h;
    }
    return row_top_;
}

// Spacing goes in front of an item rather than behind it, so the used rectangle has no trailing
// gap. Negative sizes count as zero.
Rect Ui::allocate(Vec2 size) {
    const float w = std::max(size.x, 0.0f), h = std::max(size.y, 0.0f);
    Rect r;
    switch (layout_.dir) {
        case Dir::TopDown: {
            if (has_items_) cursor_.y += spacing_.y;
            float x = max_.min.x;
            if (layout_.cross == Align::Center) x = max_.center().x - w * 0.5f;
            if (layout_.cross == Align::Max) x = max_.max.x - w;
            r = Rect::from_min_size({x, cursor_.y}, {w, h});
            cursor_.y += h;
            break;
        }
        case Dir::LeftToRight: {
            if (has_items_) cursor_.x += spacing_.x;
            // In a region 100 wide with a spacing of 8, two items of 40 end at 88; a third would
            // run from 96 to 136, so it starts a new line below the tallest item of this one. The
            // first item is not wrapped, however wide it is.
            if (layout_.wrap && has_items_ && cursor_.x + w > max_.max.x) {
                cursor_.x = max_.min.x;
                row_top_ += line_h_ + spacing_.y;
                line_h_ = 0;
            }
            r = Rect::from_min_size({cursor_.x, cross_y(h)}, {w, h});
            cursor_.x += w;
            break;
        }
        case Dir::RightToLeft: {
            if (has_items_) cursor_.x -= spacing_.x;
            r = Rect::from_min_size({cursor_.x - w, cross_y(h)}, {w, h});
            cursor_.x -= w;
            break;
        }
    }
    if (layout_.horizontal()) line_h_ = std::max(line_h_, h);
    has_items_ = true;
    used_ = used_ ? used_->union_with(r) : r;
    return r;
}

Response Ui::allocate_exact(Vec2 size, Sense sense) {
    return allocate_exact(size, sense, next_auto_id());
}

Response Ui::allocate_exact(Vec2 size, Sense sense, Id id) {
    const Rect r = allocate(size);
    return interact(r, id, sense);
}

// Registers the rectangle with ImGui and reads back its state. Without a window or with a zero id,
// only the geometry and the enabled flag are filled in.
Response Ui::interact(const Rect& r, Id id, Sense sense) {
    Response out;
    out.id = id;
    out.rect = r;
    out.enabled = !disabled_;
    if (!window_ || id == 0) return out;
    const ImRect bb(r.min, r.max);
    const bool visible = ImGui::ItemAdd(bb, id);
    ImGui::KeepAliveID(id);              // ImGui 1.86 drops an active id whose item does not say so
    // A deaf region still reports enabled as true, so its widgets keep their normal look while
    // ignoring input.
    if (disabled_ || deaf_) return out;  // ImGui keeps disabled items deaf as well
    if (sense.click || sense.drag) {
        bool hovered = false, held = false;
        // ItemAdd returns false for a clipped item, which then gets no pointer handling but can
        // still take focus below.
        if (visible) {
            ImGuiButtonFlags flags = ImGuiButtonFlags_MouseButtonLeft;
            // Lets items submitted later on top of this one take the pointer from it.
            if (sense.under_others)
                flags |= static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_AllowItemOverlap);
            out.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
            if (sense.under_others) ImGui::SetItemAllowOverlap();
        }
        out.hovered = hovered;
        out.held = held;
    } else if (visible) {
        // Hover-only rectangles (backgrounds, boxes) never keep the pointer from what
        // is drawn on them.
        out.hovered = ImGui::ItemHoverable(bb, id);
        ImGui::SetItemAllowOverlap();
    }
    if (sense.focusable) {
        FocusModel& f = tk_->focus;
        f.register_focusable(id);
        out.has_focus = f.has_focus(id);
        // The keyboard stands in for a click only on clickable items, and not while the focus
        // model is locked.
        if (out.has_focus && sense.click && !f.locked()) {
            const FrameInput& in = tk_->input();
            if (in.key_pressed(Key::Enter) || in.key_pressed(Key::Space)) out.clicked = true;
        }
    }
    return out;
}

Response Ui::label(std::string_view text, FontId font, Rgba color, bool wrap) {
    const Galley g = wrap ? layout_wrapped(tk_->fonts, text, font, color, available_width())
                          : layout_rows(tk_->fonts, text, font, color);
    return galley(g);
}

// The rectangle is allocated before painting because alignment and wrapping decide where the text
// goes.
Response Ui::galley(const Galley& g, Sense sense) {
    const Response r = allocate_exact(g.size(), sense);
    painter().text(r.rect.min, g);
    return r;
}

Ui Ui::make_child(Layout layout, std::optional<Vec2> max_size) {
    // Like the automatic ids, this depends on the order in which children are made; the remembered
    // size is stored under it.
    const Id cid = hash_id(id_, children_++);
    // A child's real size is not known yet, so it can move to a new line only when the caller
    // gives a maximum width to test.
    if (max_size && layout_.wrap && has_items_ &&
        cursor_.x + spacing_.x + max_size->x > max_.max.x) {
        cursor_.x = max_.min.x;
        row_top_ += line_h_ + spacing_.y;
        line_h_ = 0;
        has_items_ = false;
    }
    const float gap_x = has_items_ && layout_.horizontal() ? spacing_.x : 0;
    const float gap_y = has_items_ && !layout_.horizontal() ? spacing_.y : 0;
    Rect room;
    switch (layout_.dir) {
        case Dir::TopDown:
            room = {{max_.min.x, cursor_.y + gap_y}, {max_.max.x, std::max(max_.max.y, cursor_.y)}};
            break;
        case Dir::LeftToRight:
            room = {{cursor_.x + gap_x, row_top_}, {max_.max.x, std::max(max_.max.y, row_top_)}};
            break;
        case Dir::RightToLeft:
            room = {{max_.min.x, row_top_}, {cursor_.x - gap_x, std::max(max_.max.y, row_top_)}};
            break;
    }
    // Keeps the room from turning inside out when the cursor has already passed the region's edge.
    if (room.max.x < room.min.x) room.max.x = room.min.x;
    if (max_size) {
        if (layout_.dir == Dir::RightToLeft)
            room.min.x = std::max(room.min.x, room.max.x - max_size->x);
        else
            room.max.x = std::min(room.max.x, room.min.x + max_size->x);
        room.max.y = std::min(room.max.y, room.min.y + max_size->y);
    }
    // With a row height of 28 and a remembered height of 20, a centred column moves down by 4. In
    // its first frame the height is zero, and the size change then asks for another frame.
    if (layout_.horizontal() && layout_.cross != Align::Min && !layout.horizontal()) {
        // A column inside a centred row: placed by its height of the last frame.
        const float h = tk_->remembered_size(cid).y;
        const float off =
            layout_.cross == Align::Center ? (row_height(h) - h) * 0.5f : row_height(h) - h;
        room = room.translate({0, std::max(off, 0.0f)});
    }
    Ui c(*tk_, room, layout, cid, this, false);
    // Sharing the parent's row top and height lines up centred items of the inner row with those
    // of the outer one.
    if (layout.horizontal() && layout_.horizontal()) {
        c.row_top_ = row_top_;
        c.row_h_ = row_height(0);
    }
    return c;
}

Rect Ui::finish_child(Ui& c) {
    Rect used = c.min_rect();
    // Stored even for an empty child, so that an old height does not linger in the next frame's
    // layout.
    tk_->remember_size(c.id_, used.size());
    // An empty child takes no room and adds no spacing.
    if (!c.used_ && c.min_size_.x <= 0 && c.min_size_.y <= 0) return used;
    place_used(used);
    return used;
}

// The child's rectangle already includes the gap make_child left, so no spacing is added here.
// Taking the maximum, or the minimum from right to left, keeps the cursor from moving back over
// earlier items.
void Ui::place_used(const Rect& used) {
    switch (layout_.dir) {
        case Dir::TopDown:
            cursor_.y = std::max(cursor_.y, used.max.y);
            break;
        case Dir::LeftToRight:
            cursor_.x = std::max(cursor_.x, used.max.x);
            // Measured from the row's top rather than the child's, so a child moved down for
            // centring counts with its offset.
            line_h_ = std::max(line_h_, used.max.y - row_top_);
            break;
        case Dir::RightToLeft:
            cursor_.x = std::min(cursor_.x, used.min.x);
            line_h_ = std::max(line_h_, used.max.y - row_top_);
            break;
    }
    has_items_ = true;
    used_ = used_ ? used_->union_with(used) : used;
}

void hover_text(Ui& ui, const Response& r, std::string_view text) {
    if (!r.hovered || text.empty() || !ImGui::GetCurrentContext()) return;
    Toolkit& tk = ui.tk();
    ImGui::BeginTooltip();
    if (ImFont* f = tk.fonts.get(text_style(TextStyle::Body))) ImGui::PushFont(f);
    // The wrap width is 24 times the current font size, so the body font has to be pushed first;
    // at a size of 14 that is 336.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
    // The end pointer is needed because a string_view need not end in a null byte.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    // Repeats the test made before PushFont so that a missing font leaves the font stack balanced.
    if (tk.fonts.get(text_style(TextStyle::Body))) ImGui::PopFont();
    ImGui::EndTooltip();
}

}  // namespace tavro::ui
