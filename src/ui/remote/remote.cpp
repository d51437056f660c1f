// The two remote views and the cursor overlay. Both views paint the picture (or the
// placeholder before the first frame), the stale chip and the cursor, then, in control,
// ask for the keyboard and send the frame's input items; they differ in their frame,
// their room and when they take the focus.
#include "ui/remote/remote.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/texts.h"
#include "ui/remote/remote_input.h"
#include "ui/widgets/buttons.h"

namespace tavro::ui {

namespace {

// The host's cursor follows the local pointer this long after it last moved.
constexpr double kLocalFollow = 0.4;
// Without a frame for this long the view says the stream is slipping.
constexpr double kStaleAfter = 5.0;

bool pointer_pressed(const FrameInput& in) {
    return std::any_of(in.events.begin(), in.events.end(), [](const InputEvent& e) {
        const auto* b = std::get_if<PointerButtonEvent>(&e);
        return b && b->pressed;
    });
}

bool has_texture(const app::ViewerState& v) {
    return v.texture && *v.texture;
}

// The picture fitted into `fit_box`, or the placeholder centred on `view`; returns the
// rectangle that the cursor and the input refer to.
Rect paint_picture(const app::ViewerState& v, const Painter& p, Fonts& fonts, const Theme& th,
                   const Texts& t, const Rect& fit_box, const Rect& view) {
    if (!has_texture(v)) {
        const Vec2 c = view.center();
        draw_text_centered(p, fonts, c.x, c.y, t[tx::kWaitingForFirstFrame], proportional(14),
                           th.text_muted);
        return view;
    }
    const Rect frame = fit_frame(fit_box, v.width, v.height);
    if (frame.is_positive()) p.image(v.texture->toolkit_id(), frame);
    return frame;
}

void stale_chip(const app::ViewerState& v, const Painter& p, Fonts& fonts, const Theme& th,
                const Texts& t, Vec2 at, double now) {
    if (has_texture(v) && now - v.last_frame_time >= kStaleAfter)
        draw_status_chip(p, fonts, at.x, at.y, t[tx::kSuctionSlipping], th.warn, true, 220);
}

// The frame's items from the local input, sent in order to the viewed session.
void send_input(app::App& app, Ui& ui, const Response& view, const Rect& frame,
                bool capture_blocked, double now, std::uint32_t sid) {
    for (const proto::RemoteInput& item :
         collect_remote_input(app.net->viewer, ui.tk(), view, frame, capture_blocked, now))
        app::send_net_cmd(app, cmd::RemoteInput{sid, item});
}

// The view as an item that takes clicks, drags and the keyboard. In control, wheel turns
// over it are the host's alone: the page's scroll area under it keeps still.
Response allocate_view(Ui& ui, Vec2 size, Id id, bool in_control) {
    const Response view = ui.allocate_exact(size, Sense::drags(), id);
    if (in_control && view.hovered && ImGui::GetCurrentContext()) ImGui::SetItemUsingMouseWheel();
    return view;
}

}  // namespace

Rect fit_frame(const Rect& box, std::uint32_t w, std::uint32_t h) {
    const Vec2 c = box.center();
    if (w == 0 || h == 0 || !(box.width() > 0) || !(box.height() > 0)) return {c, c};
    // fmin takes the other quotient when one is not a number.
    const float s =
        std::fmin(box.width() / static_cast<float>(w), box.height() / static_cast<float>(h));
    return Rect::from_center_size(c, {static_cast<float>(w) * s, static_cast<float>(h) * s});
}

void draw_remote_cursor(app::ViewerState& v, Ui& ui, bool view_hovered, const Rect& frame_rect,
                        bool in_control, double now) {
    if (!has_texture(v)) return;
    Toolkit& tk = ui.tk();
    const FrameInput& in = tk.input();
    const bool inside = view_hovered && in.pointer && frame_rect.contains(*in.pointer);
    if (inside) {
        const std::pair<float, float> at{in.pointer->x, in.pointer->y};
        if (!v.pointer_inside || v.local_pointer != at || pointer_pressed(in)) {
            v.local_move_time = now;
            if (v.cursor_channel) tk.request_repaint();  // the picture follows at once
        }
    }
    v.pointer_inside = inside;
    v.local_pointer.reset();
    if (in.pointer) v.local_pointer = std::pair<float, float>{in.pointer->x, in.pointer->y};

    if (!v.cursor_channel) return;
    const auto found = v.cursors.find(v.cursor_shape);
    if (v.cursor_visible == 2 || found == v.cursors.end()) {
        if (view_hovered) tk.set_cursor(Cursor::Default);
        return;
    }
    if (view_hovered) tk.set_cursor(Cursor::Hidden);

    Vec2 pos;
    if (in_control && inside && now - v.local_move_time <= kLocalFollow) {
        pos = *in.pointer;
    } else if (v.cursor_visible == 1) {
        const Vec2 size = frame_rect.size();
        pos = {frame_rect.min.x + size.x * (static_cast<float>(v.cursor_x) / 65535.0f),
               frame_rect.min.y + size.y * (static_cast<float>(v.cursor_y) / 65535.0f)};
    } else {
        return;  // hidden on the host
    }
    // One picture pixel per screen pixel, its corner on the pixel grid.
    const app::CursorTexture& c = found->second;
    const float ppp = std::max(tk.pixels_per_point(), 0.1f);
    const Vec2 corner{std::round((pos.x - c.hot_x / ppp) * ppp) / ppp,
                      std::round((pos.y - c.hot_y / ppp) * ppp) / ppp};
    const Rect r = Rect::from_min_size(corner, {c.width / ppp, c.height / ppp});
    const Painter p = ui.painter();
    p.push_clip(frame_rect, true);
    p.image(c.texture.toolkit_id(), r);
    p.pop_clip();
}

void remote_screen_view(app::App& app, app::GuiPort&, Ui& ui, const Theme& th, bool in_control,
                        bool capture_blocked, double now, std::uint32_t sid) {
    if (!app.net) return;
    app::ViewerState& v = app.net->viewer;
    const Texts& t = texts_for(app.lang);
    const Response view =
        allocate_view(ui, ui.available_size(), hash_id(0, "tavro_remote_screen"), in_control);
    const Painter p = ui.painter();
    Fonts& fonts = ui.tk().fonts;
    p.rect_fill(view.rect, {}, kBlack);
    const Rect frame = paint_picture(v, p, fonts, th, t, view.rect, view.rect);
    stale_chip(v, p, fonts, th, t, {view.rect.center().x - 70, view.rect.min.y + 40}, now);
    draw_remote_cursor(v, ui, view.hovered, frame, in_control, now);
    if (!in_control) return;
    // Keys go to the host without a click.
    if (!capture_blocked) ui.tk().focus.take(view.id);
    send_input(app, ui, view, frame, capture_blocked, now, sid);
}

void embedded_remote_view(app::App& app, app::GuiPort&, Ui& ui, const Theme& th, bool in_control,
                          bool capture_blocked, double now, std::uint32_t sid) {
    if (!app.net) return;
    app::ViewerState& v = app.net->viewer;
    const Texts& t = texts_for(app.lang);
    const Vec2 size{ui.available_width(), std::max(ui.available_size().y - 46.0f, 180.0f)};
    const Response view = allocate_view(ui, size, hash_id(0, "tavro_remote_view"), in_control);
    const Painter p = ui.painter();
    Fonts& fonts = ui.tk().fonts;
    const Rect& r = view.rect;
    p.rect_fill(r, Rounding::same(12), blend_color(th.bg, kBlack, th.dark ? 0.45f : 0.08f));
    const Rect frame = paint_picture(v, p, fonts, th, t, r.shrink(2), r);
    p.rect(r, Rounding::same(12), kTransparent, Stroke{1, th.border});
    stale_chip(v, p, fonts, th, t, {r.center().x - 70, r.min.y + 22}, now);
    Toolkit& tk = ui.tk();
    if (in_control && has_texture(v) && !tk.focus.has_focus(view.id))
        draw_status_chip(p, fonts, r.min.x + 14, r.max.y - 22, t[tx::kClickToUseKeyboard],
                         th.text_muted, false, 320);
    draw_remote_cursor(v, ui, view.hovered, frame, in_control, now);
    if (!in_control) return;
    if (view.hovered && pointer_pressed(tk.input())) tk.focus.take(view.id);
    send_input(app, ui, view, frame, capture_blocked, now, sid);
}

}  // namespace tavro::ui
