// The toasts view.
#include "ui/shell/toasts.h"

#include <algorithm>

#include "ui/art/mascot.h"
#include "ui/shell/plain_widgets.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

namespace {

constexpr float kMargin = 24;               // from the window's edges
constexpr const char* kCross = "\xC3\x97";  // ×, an error toast's close box

// Error leaves the switch and takes the final return, which also gives any value outside the enum
// a colour.
Rgba outline_of(app::ToastKind k, const Theme& th) {
    switch (k) {
        case app::ToastKind::Info:
            return th.accent;
        case app::ToastKind::Success:
            return th.ok;
        case app::ToastKind::Warning:
            return th.warn;
        case app::ToastKind::Error:
            break;
    }
    return th.danger;
}

// What the row's buttons reported in this frame. The row changes no toast itself; toasts_view acts
// on the result after its loop.
struct ToastResult {
    bool dismiss = false, action = false;
};

// `width`: the most the row may take, its glyph and buttons included.
void toast_row(Ui& ui, const Theme& th, const app::Toast& t, const Texts& tx, float width,
               ToastResult& out) {
    ui.horizontal_centered([&](Ui& row) {
        const Rect cell = row.allocate({26, 26});
        draw_mascot(row.painter(), cell.expand(2), MascotMood::Small, th.bg, th.text_muted, 0.0);
        // A text longer than the window has room for (a long peer name) ends in "…".
        Toolkit& tk = row.tk();
        const float gap = row.spacing().x;
        // What is left for the text once the glyph and the buttons have their share. With a width
        // of 400, a gap of 8 and a 20-point cross, an error gets 400 - 26 - 8 - 28 = 338. The
        // conditions must match those that draw the buttons below, or the row outgrows its width.
        float room = width - 26 - gap;
        if (t.action) room -= toolkit_button_width(tk, *t.action) + gap;
        if (t.kind == app::ToastKind::Error) room -= toolkit_button_width(tk, kCross) + gap;
        const Galley g = layout_one_line(tk.fonts, t.text, semibold(13.5f), th.text, room);
        const Rect r = row.allocate(g.size());
        row.painter().text(r.min, g);
        // Following the action also closes the toast.
        if (t.action && toolkit_button(row, *t.action).clicked) {
            out.action = true;
            out.dismiss = true;
        }
        if (t.kind == app::ToastKind::Error) {
            const Response x = toolkit_button(row, kCross);
            hover_text(row, x, tx[tx::kClose]);
            if (x.clicked) out.dismiss = true;
        }
    });
}

}  // namespace

ToastLook toast_look(app::ToastKind kind, double age, bool reduce_motion) {
    const bool sticky = kind == app::ToastKind::Error;
    ToastLook l;
    if (reduce_motion) {
        l.opacity = sticky ? static_cast<float>(std::min(age / 0.15, 1.0))
                           : (age < app::kToastLifetime ? 1.0f : 0.0f);
        l.slide = 0;
    } else {
        const double a = sticky ? std::min(age / 0.15, 1.0)
                                : std::min(age / 0.15, 2.0 * (app::kToastLifetime - age));
        l.opacity = static_cast<float>(std::clamp(a, 0.0, 1.0));
        l.slide = static_cast<float>(12.0 * (1.0 - std::clamp(4.0 * age, 0.0, 1.0)));
    }
    l.opacity = std::clamp(l.opacity, 0.0f, 1.0f);
    return l;
}

std::string toast_area_id(const app::Toast& t) {
    return "tavro_toast_" + std::to_string(t.serial % kToastAreas);
}

void toasts_view(app::App& app, ShellPort& port, const Theme& theme, double now) {
    // Expiry runs first, so the indexes taken below refer to the list as it is drawn.
    app::expire_toasts(app.toasts, now);
    if (app.toasts.empty()) return;
    Toolkit& tk = port.toolkit();
    const Texts& tx = texts_for(app.lang);
    std::optional<std::size_t> dismiss, action;
    std::size_t slot = 0;
    // Walks from the last toast to the first while slot counts up from the corner. Testing before
    // the decrement lets the unsigned index stop after 0.
    for (std::size_t k = app.toasts.size(); k-- > 0; ++slot) {
        const app::Toast& t = app.toasts[k];
        const ToastLook look = toast_look(t.kind, now - t.time, theme.reduce_motion);
        const std::string id = toast_area_id(t);
        AreaOptions o;
        o.id = id;
        o.anchor = Anchor::BottomRight;
        // Negative y is upward from the corner. Slot 2 rests at -24 - 116 = -140 and starts 12
        // points lower, at -128.
        o.offset = {-kMargin, -kMargin - 58.0f * static_cast<float>(slot) + look.slide};
        o.order = Order::Foreground;  // drawn after the dialogs: above them
        o.frame.fill = theme.surface;
        o.frame.stroke = {1.0f, at_alpha(outline_of(t.kind, theme), 150)};
        o.frame.rounding = Rounding::same(14);
        o.frame.inner = {14, 14, 10, 10};
        o.frame.shadow = theme_shadow(theme.dark);
        o.opacity = look.opacity;
        ToastResult r;
        // The window's width less the margin on each side and the frame's own.
        const float width =
            tk.screen_rect().width() - 2 * kMargin - o.frame.inner.left - o.frame.inner.right;
        area(tk, o, [&](Ui& ui) { toast_row(ui, theme, t, tx, width, r); });
        if (r.dismiss) dismiss = k;
        if (r.action) action = k;
    }
    // Toasts are only marked, and only after the loop, so no reference or index is disturbed while
    // the areas are drawn.
    if (dismiss) app.toasts[*dismiss].dismissed = 1;
    if (action) {
        // The link is taken out of the App before it is opened, so it opens once at most. Without
        // a link the action just closes its toast.
        std::optional<std::string> link = std::move(app.update_link);
        app.update_link.reset();
        if (link) port.open_link(*link);
    }
    // Keeps fades and expiry going while there is no input.
    tk.request_repaint_after(0.05);
}

}  // namespace tavro::ui
