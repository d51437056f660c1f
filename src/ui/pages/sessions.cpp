// The Sessions page with a link: the card of the session in which a peer sees this
// computer, the viewer session (header, remote view, status row), or the empty state. The
// slots are copied first, the cards set request flags while they draw, and the flags are
// applied afterwards in a fixed order.
#include "ui/pages/sessions.h"

#include <chrono>
#include <optional>
#include <string>

#include "app/texts.h"
#include "ui/art/icons.h"
#include "ui/pages/empty_state.h"
#include "ui/pages/session_bars.h"
#include "ui/pages/sessions_preview.h"
#include "ui/remote/remote.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"

namespace tavro::ui {

namespace {

// The sum of the 8 of space and the 38 of status_row's height that viewer_session puts under the
// view. Change either of those and this has to follow, or the view no longer fills its place.
constexpr float kBelowView = 46;  // what the remote view leaves below itself

// Owns its name, so what is drawn from it does not depend on the slot staying as it was when the
// frame began.
struct HostCopy {
    std::string name;
    std::uint32_t sid = 0;
    bool control = false;
};

struct ViewCopy {
    std::string name;
    std::uint32_t sid = 0, peer_id = 0, width = 0, height = 0;
    bool control = false;
};

// A one-row galley placed at `x`, centred on `cy`.
float text_at(const Painter& p, const Galley& g, float x, float cy) {
    p.text({x, cy - g.size().y * 0.5f}, g);
    // The width of the laid-out text, so that status_row can place its next item right after what
    // was painted.
    return g.width();
}

void incoming_card(Ui& ui, const Theme& th, const Texts& tx, const HostCopy& host,
                   SessionRequests& req) {
    session_card(ui, th, {10, 12}, [&](Ui& in) {
        const float w = in.available_width();
        const Rect row = in.allocate({w, 32});
        // The button keeps its place at the right; the line ends in "…" before it.
        Rect button = row;
        // Drawn before the line because the button's width follows from its translated label, and
        // the line needs the button's left edge as its limit.
        in.child_rect(row, Layout::right_to_left(Align::Center), [&](Ui& end) {
            const Response r = app_button(end, th, tx[tx::kPullBack], Icon::Cross,
                                          ButtonKind::Danger, true, 0, 32);
            button = r.rect;
            // Stores the sid the card was drawn for; the command goes out later, in
            // apply_requests.
            if (r.clicked) req.pull_back = host.sid;
        });
        const Painter p = in.painter();
        const float cy = row.center().y;
        p.disc({row.min.x + 4, cy}, 4, th.danger);
        std::string line = host.name;
        line += ' ';
        line += tx[tx::kConnected];
        line += " \xE2\x80\x94 ";
        line += tx[host.control ? tx::kIsControllingYourScreen : tx::kIsViewingYourScreen];
        // The 8 is the dot's diameter: its centre is 4 from the row's edge and its radius is 4.
        const float x = row.min.x + 8 + in.spacing().x;
        text_at(p,
                layout_one_line(in.tk().fonts, line, semibold(14), th.text, button.min.x - 8 - x),
                x, cy);
    });
}

// Counts the frames of the last two seconds and halves the count: 90 frames give 45, and 59 give
// 29.5. Older entries are skipped, not removed. The decode time comes in microseconds, so 4200
// becomes 4.2 ms.
std::string fps_text(const Texts& tx, const app::ViewerState& v, app::MonoInstant now) {
    std::size_t frames = 0;
    for (const app::MonoInstant t : v.frame_times)
        if (now - t <= std::chrono::seconds(2)) ++frames;
    const float rate = static_cast<float>(frames) * 0.5f;
    const float ms = static_cast<float>(v.decode_last_us) / 1000.0f;
    std::string s = shortest_decimal(rate);
    s += ' ';
    s += tx[tx::kFps];
    s += " \xC2\xB7 ";
    s += shortest_decimal(ms);
    s += " ms";
    return s;
}

// Lays out the peer's text at the right first, then fills the room left of it item by item. The
// order of the items is their priority: the first one that finds no room ends the row, and those
// after it are left out.
void status_row(Ui& ui, const Theme& th, const Texts& tx, const app::App& app,
                const ViewCopy& view) {
    const Response r = ui.allocate_exact({ui.available_width(), 38}, Sense::hover());
    const Painter p = ui.painter();
    p.rect(r.rect, Rounding::same(10), th.surface, {1.0f, th.border}, StrokeKind::Inside);
    Fonts& fonts = ui.tk().fonts;
    const float cy = r.rect.center().y, left = r.rect.min.x;
    const FontId font = proportional(12.5f);

    std::string who = session_peer_name(view.name, view.peer_id);
    who += " \xC2\xB7 ";
    who += tx[view.control ? tx::kYouHaveControl : tx::kViewOnlyYou];
    // Takes at most half the row less the margin of 14: in a row 800 wide that is 386, which puts
    // end_x at 400 or further right and leaves the left half to the other items. The floor of 8
    // keeps the width positive in a very narrow row.
    const Galley end = layout_one_line(fonts, who, semibold(12.5f), th.text,
                                       std::max(r.rect.width() * 0.5f - 14, 8.0f));
    const float end_x = r.rect.max.x - 14 - end.width();
    p.text({end_x, cy - end.size().y * 0.5f}, end);

    // The texts from the left stop short of the one at the right.
    const float limit = end_x - 16;
    paint_ink_badge(p, {left + 22, cy}, th.violet);
    float x = left + 38;
    // Paints one text and moves x past it and a gap of 16. With less than 8 of room it paints
    // nothing and returns false, which tells the caller to stop.
    auto item = [&](std::string_view text, Rgba color, float max_w) {
        const float room = std::min(max_w, limit - x);
        if (room < 8) return false;
        x += text_at(p, layout_one_line(fonts, text, font, color, room), x, cy) + 16;
        return true;
    };
    if (!item(tx[tx::kInkedEncrypted], th.violet, 200)) return;
    const std::string size = std::to_string(view.width) + "\xC3\x97" + std::to_string(view.height);
    if (!item(size, th.text_muted, 120)) return;
    // Read without a check of app.net: sessions_page has taken the preview path when there is no
    // link.
    const app::ViewerState& v = app.net->viewer;
    // Before the first frame there is no rate to show, so the item is left out. The time comes
    // from the monotonic clock because the frame times are instants of that type, unlike the
    // page's `now`.
    if (!v.frame_times.empty())
        item(fps_text(tx, v, app.services.clock->mono()), th.text_muted, 200);
}

void viewer_session(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& th, const Texts& tx,
                    const ViewCopy& view, double now, SessionRequests& req) {
    session_card(ui, th, {8, 12}, [&](Ui& in) {
        session_header(in, th, tx, gui, {view.name, view.peer_id, view.sid, view.control}, req);
    });
    ui.add_space(8);
    const float w = ui.available_width();
    const float h = session_screen_height(ui);
    // True while a confirmation or an incoming request is open; the remote view is told so along
    // with its other state.
    const bool blocked = app.confirm.has_value() || app.incoming.has_value();
    // The view takes the room it is given less the 46 of the space and the status row
    // below it; its region is that much taller than the place kept for it, so the view
    // fills the place exactly.
    const Rect place = ui.allocate({w, h});
    ui.child_rect(Rect::from_min_size(place.min, {w, h + kBelowView}), Layout::top_down(),
                  [&](Ui& v) {
                      embedded_remote_view(app, gui, v, th, view.control, blocked, now, view.sid);
                  });
    ui.add_space(8);
    status_row(ui, th, tx, app, view);
}

// The order decides when several requests meet in one frame: remote_only sets the page to Sessions
// and chat then sets it to Chat, so chat has the last word on the page.
void apply_requests(app::App& app, app::GuiPort& gui, const SessionRequests& req, double now) {
    // Looked up again from the App instead of using the page's copies, so the requests below act
    // on a view slot that exists now, after drawing.
    app::NetLink* link = app.net ? &*app.net : nullptr;
    // Accepted in state 2 alone. The state becomes 0 below, so a repeated request does nothing
    // until the state is 2 again.
    if (req.remote_only && app.remote_only.state == 2 && link && link->view_slot) {
        // Must be read before set_fullscreen, or the mode to return to would be lost. An unknown
        // mode counts as windowed.
        const bool was_fullscreen = gui.window().fullscreen.value_or(false);
        gui.set_fullscreen(true);
        app.toolbar_seen_at = app::kNever;
        app.remote_only.state = 0;
        app.remote_only.sid = link->view_slot->sid;
        app.remote_only.prev_fullscreen = was_fullscreen ? 1 : 0;
        app.remote_only.restore_fullscreen = 1;
        app.page = Page::Sessions;
        gui.request_repaint();
    }
    if (req.chat && link && link->view_slot) {
        app.chat_sid = link->view_slot->sid;
        // Keeps page_changed_at as it is when Chat is already open, as no page change takes place.
        if (app.page != Page::Chat) {
            app.page = Page::Chat;
            app.page_changed_at = now;
        }
    }
    // Uses the sid taken at the click, not the slot's present one, so the session that ends is the
    // one the card showed.
    if (req.pull_back) app::send_net_cmd(app, cmd::Disconnect{*req.pull_back});
}

}  // namespace

void sessions_empty_state(app::App& app, Ui& ui, const Theme& th, double now) {
    const Texts& tx = texts_for(app.lang);
    page_empty_state(ui, th, now, tx[tx::kNoOpenSessions], [&](Ui& col) {
        col.add_space(8);
        if (app_button(col, th, tx[tx::kGoToHome], Icon::House, ButtonKind::Primary, true, 0, 34)
                .clicked &&
            app.page != Page::Home) {
            app.page = Page::Home;
            app.page_changed_at = now;
        }
    });
}

void sessions_page(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& th, double now) {
    if (!app.net) {
        preview_sessions(app, gui, ui, th, now);
        return;
    }
    const Texts& tx = texts_for(app.lang);
    const app::NetLink& link = *app.net;
    std::optional<HostCopy> host;
    if (link.host_slot)
        host =
            HostCopy{link.host_slot->peer_name, link.host_slot->sid, link.host_slot->control != 0};
    std::optional<ViewCopy> view;
    if (const auto& v = link.view_slot)
        view = ViewCopy{v->peer_name, v->sid, v->peer_id, v->width, v->height, v->control != 0};
    // One session of either kind is enough to leave the empty state; with both, the host card
    // stands above the viewer session.
    if (!host && !view) {
        sessions_empty_state(app, ui, th, now);
        return;
    }
    SessionRequests req;
    if (host) {
        incoming_card(ui, th, tx, *host, req);
        ui.add_space(8);
    }
    if (view) viewer_session(app, gui, ui, th, tx, *view, now, req);
    apply_requests(app, gui, req, now);
}

}  // namespace tavro::ui
