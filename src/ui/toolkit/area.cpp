// Panels, floating areas, frames and scroll areas as ImGui windows without ImGui's own
// decoration: our painter draws every background.
#include "ui/toolkit/area.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tavro::ui {

namespace {

// Opens undecorated ImGui windows, lays a root Ui over them and runs the caller's content in it.
// Panels cut their rectangles out of tk.available_rect(), so the order of calls is the layout, and
// central_panel() comes last because it leaves no room. Sizes that only the content reveals are
// handled in two ways: frame() paints beneath content already drawn, while top_panel() remembers
// the measured height and uses it in the next frame. Stacking is set again every frame by raising
// or lowering windows.
constexpr ImGuiWindowFlags kBare = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav;

// Begin reads these variables, so callers pop them right after it and windows opened by the
// content get the ordinary style back. The flag turns the destructor's pop into a no-op then; the
// count of 4 must match the pushes.
struct BareWindowStyle {
    BareWindowStyle() {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        // Without this, ImGui's style minimum would enlarge a panel or area smaller than it.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    }
    void pop() {
        if (!popped) ImGui::PopStyleVar(4);
        popped = true;
    }
    ~BareWindowStyle() { pop(); }
    bool popped = false;
};

Vec2 pivot_of(Anchor a) {
    switch (a) {
        case Anchor::TopLeft:
            return {0, 0};
        case Anchor::TopCenter:
            return {0.5f, 0};
        case Anchor::TopRight:
            return {1, 0};
        case Anchor::CenterLeft:
            return {0, 0.5f};
        case Anchor::Center:
            return {0.5f, 0.5f};
        case Anchor::CenterRight:
            return {1, 0.5f};
        case Anchor::BottomLeft:
            return {0, 1};
        case Anchor::BottomCenter:
            return {0.5f, 1};
        case Anchor::BottomRight:
            break;
    }
    return {1, 1};
}

// Margins wider than the rectangle give an empty one, not an inverted one: for x from 0 to 10 with
// left and right 8, min is 8 and max is max(2, 8) = 8.
Rect inner_of(const Rect& r, const Margin& m) {
    return {{r.min.x + m.left, r.min.y + m.top},
            {std::max(r.max.x - m.right, r.min.x + m.left),
             std::max(r.max.y - m.bottom, r.min.y + m.top)}};
}

std::string window_name(std::string_view id) {
    return std::string(id);
}

// The rectangle is known up front, so the background is painted before the content and needs no
// second layer. `used` receives the content's extent without the margins.
Rect panel(Toolkit& tk, std::string_view id, const Rect& r, const FrameStyle& style,
           const UiFn& content, Rect* used) {
    ImGui::SetNextWindowPos(r.min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(r.size(), ImGuiCond_Always);
    BareWindowStyle ws;
    const std::string name = window_name(id);
    ImGui::Begin(
        name.c_str(), nullptr,
        kBare | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    ws.pop();
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Done every frame, so the panel goes below the windows already in the list, and floating
    // areas stay above it.
    ImGui::BringWindowToDisplayBack(w);
    {
        Ui root = Ui::root(tk, Layout::top_down(), inner_of(r, style.inner));
        // The panel's exact rectangle, not its window's clip: ImGui keeps window rectangles
        // in whole points, which at a fractional zoom fall between pixels, so neighbouring
        // panels clipped to them would leave a line of pixels that neither covers.
        const Painter p = root.painter();
        p.push_clip_everything();
        paint_frame(p, r, style);
        p.pop_clip();
        if (content) content(root);
        if (used) *used = root.min_rect();
    }
    ImGui::End();
    return r;
}

}  // namespace

void paint_frame(const Painter& p, const Rect& outer, const FrameStyle& style) {
    // Only the shadow gets the wider clip here; fill and stroke keep the clip the caller set,
    // which is why panel() widens it before calling.
    if (style.shadow && style.shadow->color.a) {
        p.push_clip_everything();
        p.shadow(outer, style.rounding, *style.shadow);
        p.pop_clip();
    }
    p.rect(outer, style.rounding, style.fill, style.stroke, StrokeKind::Inside);
}

Rect frame(Ui& ui, const FrameStyle& style, const UiFn& content) {
    const Painter p = ui.painter();
    PaintLayers layers(p.draw_list());
    Rect outer;
    ui.child(Layout::top_down(), [&](Ui& c) {
        const Rect room = c.max_rect();
        const Rect inner = inner_of(room, style.inner);
        const Rect used = c.child_rect(inner, Layout::top_down(), [&](Ui& in) {
            if (content) content(in);
        });
        // Grows the content's extent by the margins: with 8 on each side, content from (18, 18) to
        // (118, 38) gives a frame from (10, 10) to (126, 46).
        outer = {{used.min.x - style.inner.left, used.min.y - style.inner.top},
                 {used.max.x + style.inner.right, used.max.y + style.inner.bottom}};
        // Claims the margins too, so that the space taken in the layout is the whole frame and not
        // just its content.
        c.allocate(outer.size());
    });
    // `outer` is known only once the content has run. Painting without this switch would put the
    // fill over the content.
    layers.to_background();
    paint_frame(p, outer, style);
    layers.merge();
    return outer;
}

Rect area(Toolkit& tk, const AreaOptions& opts, const UiFn& content) {
    const Rect screen = tk.screen_rect();
    const Vec2 pv = pivot_of(opts.anchor);
    // The same fraction picks a point of the screen and, as the pivot, of the window. BottomRight
    // on an 800 x 600 screen at the origin with offset (-10, -10) puts the window's bottom right
    // corner at (790, 590).
    const Vec2 at{screen.min.x + screen.width() * pv.x + opts.offset.x,
                  screen.min.y + screen.height() * pv.y + opts.offset.y};
    ImGui::SetNextWindowPos(at, ImGuiCond_Always, pv);
    // Equal minimum and maximum pin the width, while the height still follows the content.
    if (opts.width) ImGui::SetNextWindowSizeConstraints({*opts.width, 0}, {*opts.width, FLT_MAX});
    ImGuiWindowFlags flags =
        kBare | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing;
    // With NoInputs the pointer passes through to whatever lies below.
    if (!opts.interactable || opts.order == Order::Tooltip || tk.input_blocked())
        flags |= ImGuiWindowFlags_NoInputs;
    if (opts.order == Order::Tooltip) flags |= ImGuiWindowFlags_Tooltip;
    if (opts.order == Order::Background) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    BareWindowStyle ws;
    const std::string name = window_name(opts.id);
    ImGui::Begin(name.c_str(), nullptr, flags);
    ws.pop();
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Raised on every call, so of two foreground areas the one opened later lies on top. Middle
    // areas keep ImGui's own order, and the Tooltip flag puts a window in ImGui's topmost layer.
    if (opts.order == Order::Foreground) ImGui::BringWindowToDisplayFront(w);
    if (opts.order == Order::Background) ImGui::BringWindowToDisplayBack(w);
    Rect outer;
    {
        const float width = opts.width ? *opts.width : screen.width();
        // Begin has resolved the pivot by now, so w->Pos is the real corner. The height is only
        // room to lay out in; frame() shrinks to what the content used.
        Ui root =
            Ui::root(tk, Layout::top_down(), Rect::from_min_size(w->Pos, {width, screen.height()}));
        root.set_spacing(tk.visuals.item_spacing);
        if (opts.opacity < 1.0f) root.set_opacity(opts.opacity);
        outer = frame(root, opts.frame, content);
    }
    // An area sizes itself from its last frame and stays hidden in its first one.
    if (w->Appearing || w->HiddenFramesCannotSkipItems > 0) tk.request_repaint();
    tk.remember_size(hash_id(0, opts.id), outer.size());
    ImGui::End();
    return outer;
}

void modal_layer(Toolkit& tk, std::string_view id, Rgba fill) {
    const Rect screen = tk.screen_rect();
    ImGui::SetNextWindowPos(screen.min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(screen.size(), ImGuiCond_Always);
    BareWindowStyle ws;
    const std::string name = window_name(id);
    // No NoInputs flag here: the window has to be the one ImGui finds under the pointer.
    ImGui::Begin(name.c_str(), nullptr, kBare | ImGuiWindowFlags_NoFocusOnAppearing);
    ws.pop();
    // This repeats each frame, so a dialog has to raise itself after it in the same frame, as
    // area() does with Order::Foreground.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    {
        Ui root = Ui::root(tk, Layout::top_down(), screen);
        root.painter().rect_fill(screen, {}, fill);
    }
    ImGui::End();
}

Rect left_panel(Toolkit& tk, std::string_view id, float width, const FrameStyle& style,
                const UiFn& content) {
    Rect& avail = tk.available_rect();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A width of 240 with 200 left becomes 200.
    const float w = std::clamp(width, 0.0f, std::max(avail.width(), 0.0f));
    const Rect r{avail.min, {avail.min.x + w, avail.max.y}};
    // `avail` refers to the toolkit's own rectangle, so this shift is what later panels see; `r`
    // has to be built before it.
    avail.min.x += w;
    return panel(tk, id, r, style, content, nullptr);
}

Rect top_panel(Toolkit& tk, std::string_view id, const FrameStyle& style, const UiFn& content) {
    Rect& avail = tk.available_rect();
    // area() stores sizes under the same kind of key, so a top panel and an area must not share an
    // id.
    const Id key = hash_id(0, id);
    const float h = std::min(tk.remembered_size(key).y, std::max(avail.height(), 0.0f));
    const Rect r{avail.min, {avail.max.x, avail.min.y + h}};
    avail.min.y += h;
    Rect used;
    panel(tk, id, r, style, content, &used);
    // Adds the margins that `used` leaves out: content 24 high with 6 above and below stores 36,
    // the height the next frame takes.
    tk.remember_size(key, {r.width(), used.height() + style.inner.top + style.inner.bottom});
    return r;
}

Rect central_panel(Toolkit& tk, std::string_view id, const FrameStyle& style, const UiFn& content) {
    Rect& avail = tk.available_rect();
    const Rect r = avail;
    // `r` is a copy, so emptying the shared rectangle does not touch it. A left panel opened
    // afterwards would be clamped to width 0.
    avail = {avail.max, avail.max};
    return panel(tk, id, r, style, content, nullptr);
}

namespace {

// ImGui's vertical scroll bar keeps its room (the style's scroll_width) and its behaviour,
// with its own grab drawn clear; this paints the grab in its place: thin_scroll_width wide
// at rest and the full width while the pointer is on the bar or drags it. The grab's
// length and place are ImGui's, so a press on it still drags rather than pages.
void paint_scroll_grab(Toolkit& tk, const Painter& p) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (!w || !w->ScrollbarY) return;
    const Visuals& v = tk.visuals;
    const ImRect bar = ImGui::GetWindowScrollbarRect(w, ImGuiAxis_Y);
    // Up to 3 points are kept free at each end, fewer on a short bar: height 300 gives inset 3 and
    // track 294, height 6 gives inset 2 and track 2.
    const float inset = std::clamp(std::floor((bar.GetHeight() - 2.0f) * 0.5f), 0.0f, 3.0f);
    const float top = bar.Min.y + inset, track = bar.GetHeight() - 2 * inset;
    if (!(track > 0)) return;
    const float avail = w->InnerRect.GetHeight();
    const float content = w->ContentSize.y + w->WindowPadding.y * 2;
    // The grab is to the track as the view is to the content: track 294, view 300 and content 1200
    // give 73.5, unless GrabMinSize is larger.
    const float length = std::clamp(track * avail / std::max({content, avail, 1.0f}),
                                    ImGui::GetStyle().GrabMinSize, track);
    // Scrolled 450 of a possible 900 gives 0.5, which puts the grab halfway along its free travel.
    // The floor of 1 avoids dividing by zero when the content just fits.
    const float ratio = std::clamp(w->Scroll.y / std::max(1.0f, content - avail), 0.0f, 1.0f);
    const float y = top + ratio * (track - length);
    const ImGuiID id = ImGui::GetWindowScrollbarID(w, ImGuiAxis_Y);
    // The active id outlasts hovering, so the grab stays wide while a drag strays off the bar.
    const bool held = ImGui::GetActiveID() == id;
    const bool hot = held || ImGui::GetHoveredID() == id;
    const float width = std::min(hot ? v.scroll_width : v.thin_scroll_width, bar.GetWidth());
    const float x = bar.GetCenter().x - width * 0.5f;
    const Rgba color = held  ? v.active.bg_stroke.color
                       : hot ? v.hovered.bg_stroke.color
                             : v.inactive.bg_stroke.color;
    // The bar lies outside the clip ImGui sets for the window's content.
    p.push_clip_everything();
    p.rect_fill(Rect{{x, y}, {x + width, y + length}}, Rounding::same(width * 0.5f), color);
    p.pop_clip();
}

}  // namespace

Rect scroll_vertical(Ui& ui, std::string_view id, const UiFn& content) {
    const Rect r = ui.allocate(ui.available_size());
    ImGui::SetCursorScreenPos(r.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    for (ImGuiCol c :
         {ImGuiCol_ScrollbarGrab, ImGuiCol_ScrollbarGrabHovered, ImGuiCol_ScrollbarGrabActive})
        ImGui::PushStyleColor(c, IM_COL32(0, 0, 0, 0));
    const bool open = ImGui::BeginChild(ui.make_id(id), r.size(), false, ImGuiWindowFlags_NoNav);
    // ImGui draws the scroll bar inside BeginChild, so the clear colours have done their work; the
    // count is ChildBg plus three grab colours.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    if (open) {
        Ui inner = Ui::root(ui.tk(), Layout::top_down());
        // A fresh root inherits nothing from `ui`, so spacing, opacity and the disabled state are
        // carried over by hand.
        inner.set_spacing(ui.spacing());
        if (ui.opacity() < 1.0f) inner.set_opacity(ui.opacity());
        if (!ui.enabled()) inner.disable();
        if (content) content(inner);
        // The scroll range follows the content's height of the frame before.
        ui.tk().remember_size(ui.make_id(id), {0, inner.min_rect().height()});
        paint_scroll_grab(ui.tk(), inner.painter());
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
    return r;
}

std::optional<Rect> popup_menu(Toolkit& tk, Id popup, const FrameStyle& style,
                               const UiFn& content) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 0.0f);
    ImGui::SetNextWindowSizeConstraints({0, 0}, {FLT_MAX, tk.visuals.combo_height});
    const bool open =
        ImGui::BeginPopupEx(static_cast<ImGuiID>(popup),
                            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(3);
    // Unlike EndChild, EndPopup may be called only if the popup opened; the style variables are
    // popped before this return so both paths stay balanced.
    if (!open) return std::nullopt;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const Rect out = Rect::from_min_size(w->Pos, w->Size);
    {
        // Room enough to measure the content; the window takes the size it used.
        Ui root = Ui::root(tk, Layout::top_down(),
                           Rect::from_min_size(ImGui::GetCursorScreenPos(), {400, 400}));
        frame(root, style, content);
    }
    // The popup is still ended normally and its rectangle returned for this frame.
    if (tk.input().key_pressed(Key::Escape)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return out;
}

}  // namespace tavro::ui
