// The preview sessions: chip row, hub, the live session view and the recovery card.
#include "ui/pages/sessions_preview.h"

#include <cmath>
#include <optional>
#include <string>

#include "app/texts.h"
#include "ui/art/icons.h"
#include "ui/art/mascot.h"
#include "ui/pages/empty_state.h"
#include "ui/pages/preview_screen.h"
#include "ui/pages/session_bars.h"
#include "ui/pages/sessions.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace {

constexpr Rgba kInk = rgb(0xFF7A59);
// Limits the hub's cards and sets the number of dots in its bar. Sessions past the eighth have no
// card but are still reachable by their chips.
constexpr std::size_t kHubArms = 8;
// Becomes max_attempts when "Try now" starts on a session that is not regripping yet.
constexpr std::uint8_t kRegripAttempts = 5;
constexpr std::string_view kMiddleDot = " \xC2\xB7 ";

// What a frame of the preview asks for, applied after drawing.
struct PreviewRequests {
    // Two levels, because there are three answers: outer empty means nothing was clicked, inner
    // empty means go to the hub, and a value is the index of a session.
    std::optional<std::optional<std::size_t>> select;  // the new selection (none: the hub)
    bool open_request = false;
    std::optional<std::size_t> end_session;
    std::optional<std::size_t> try_now;
};

float text_at(const Painter& p, const Galley& g, float x, float cy) {
    p.text({x, cy - g.size().y * 0.5f}, g);
    return g.width();
}

// States 0 and 1 show the latency, with 0 ms when none is known. State 2 shows the attempts, such
// as "(2/5)". Each other value reads as lost, the same split that session_state_color makes.
std::string status_line(const Texts& tx, const app::SessionEntry& s) {
    switch (s.state) {
        case 0:
        case 1:
            return std::string(tx[s.state == 0 ? tx::kGripTightStatus : tx::kViewOnlyStatus]) +
                   std::string(kMiddleDot) + std::to_string(s.latency_ms.value_or(0)) + " ms";
        case 2:
            return std::string(tx[tx::kSuctionSlippingRegripping]) + " (" +
                   std::to_string(s.attempt) + "/" + std::to_string(s.max_attempts) + ")";
        default:
            return std::string(tx[tx::kArmLost]);
    }
}

// A wrapped label whose rows are each centred.
void centered_label(Ui& ui, std::string_view text, FontId font, Rgba color) {
    // Wrapped once as a whole, then painted row by row, since each row needs its own x to be
    // centred.
    const Galley g = layout_wrapped(ui.tk().fonts, text, font, color, ui.available_width());
    const Rect r = ui.allocate(g.size());
    const Painter p = ui.painter();
    float y = r.min.y;
    for (const TextRow& row : g.rows) {
        // A copy of the whole galley keeps everything but the rows; reduced to one row, it can be
        // painted at that row's own place.
        Galley one = g;
        one.rows = {row};
        p.text({r.center().x - row.width * 0.5f, y}, one);
        y += g.row_height;
    }
}

void chip_row(Ui& ui, const Theme& th, const Texts& tx, const app::App& app, PreviewRequests& req) {
    ui.horizontal_wrapped([&](Ui& row) {
        row.set_spacing({8, 8});
        const std::string count = format_thousands(app.sessions.size());
        // The click stores an empty inner optional on purpose. Assigning a bare nullopt would
        // clear the outer one and read as "nothing clicked".
        if (option_chip(row, th, tx[tx::kAll], static_cast<std::uint8_t>(Icon::Layers),
                        !app.selected_session, count)
                .clicked)
            req.select = std::optional<std::size_t>{};
        for (std::size_t i = 0; i < app.sessions.size(); ++i) {
            const app::SessionEntry& s = app.sessions[i];
            // Two blanks before the name make room for the state dot.
            const Response r = option_chip(row, th, "  " + s.peer_name, kNoIcon,
                                           app.selected_session == i, std::nullopt);
            row.painter().disc({r.rect.min.x + 9, r.rect.center().y}, 3.5f,
                               session_state_color(th, s.state));
            if (r.clicked) req.select = i;
        }
    });
}

void hub_card(Ui& ui, const Theme& th, const Texts& tx, const app::SessionEntry& s, std::size_t i,
              const Rect& rect, PreviewRequests& req) {
    ui.child_rect(rect, Layout::top_down(), [&](Ui& c) {
        frame(c, card_style(th, 14, 14), [&](Ui& in) {
            // The card is 112 tall in hub_layout; less 14 on both sides that leaves 84, and the
            // width loses the same 28.
            in.set_min_size({rect.width() - 28, 84});
            in.set_spacing_y(6);
            in.horizontal_centered([&](Ui& row) {
                const Rect cell = row.allocate({8, 8});
                row.painter().disc(cell.center(), 4, session_state_color(th, s.state));
                row.galley(layout_one_line(row.tk().fonts, s.peer_name, semibold(15), th.text,
                                           row.available_width()));
            });
            note_label(in, th.text_muted, status_line(tx, s));
            in.add_space(4);
            const bool live = s.state <= 1;
            // Both labels do the same thing, which is to select the session. "Reach again" starts
            // no attempt by itself: it leads to the recovery card, where "Try now" does.
            if (app_button(in, th, tx[live ? tx::kOpen : tx::kReachAgain],
                           live ? Icon::AngleRight : Icon::Refresh, ButtonKind::Secondary, true, 0,
                           32)
                    .clicked)
                req.select = i;
        });
    });
}

// Fills the bar from both ends: dots and count from the left, the waiting request from the right.
// The request's text gets what remains between them and is the part that gives way.
void hub_bar(Ui& ui, const Theme& th, const Texts& tx, const app::App& app, PreviewRequests& req) {
    const Response bar = ui.allocate_exact({ui.available_width(), 40}, Sense::hover());
    const Rect& r = bar.rect;
    const Painter p = ui.painter();
    p.rect(r, Rounding::same(12), at_alpha(th.raised, 160), {1.0f, th.border}, StrokeKind::Inside);
    const float cy = r.center().y;
    // The centres run from 20 to 118 in steps of 14, so the last dot ends at 122, clear of the
    // count that starts at 140.
    for (std::size_t k = 0; k < kHubArms; ++k)
        p.disc({r.min.x + 20 + 14.0f * static_cast<float>(k), cy}, 4,
               app.sessions.size() > k ? kInk : at_alpha(th.text_muted, 60));
    Fonts& fonts = ui.tk().fonts;
    std::string arms = format_thousands(app.sessions.size()) + " / " + std::to_string(kHubArms) +
                       " " + std::string(tx[tx::kArmsInUseHub]);
    const float arms_w =
        text_at(p, layout_one_line(fonts, arms, proportional(13), th.text, 220), r.min.x + 140, cy);
    if (!app.preview_request) return;
    // The button's place is 64 wide from 76 before the right edge; a longer label (the
    // Turkish one) moves it left so that it still ends 12 before the edge.
    const float label_w = text_width(fonts, tx[tx::kView], semibold(13.5f)) + 28;
    // With a label of 64 or less the box starts 76 before the edge, and with one of 90 it starts
    // 102 before it; both end 12 before it.
    const float bw = std::max(label_w, 64.0f);
    const Rect button_box =
        Rect::from_min_size({std::min(r.max.x - 76, r.max.x - 12 - bw), cy - 14}, {bw, 28});
    ui.child_rect(button_box, Layout::left_to_right(Align::Center), [&](Ui& b) {
        if (app_button(b, th, tx[tx::kView], kNoIcon, ButtonKind::Primary, true, 60, 28).clicked)
            req.open_request = true;
    });
    std::string wants = app.preview_request->peer_name;
    wants += ' ';
    wants += tx[tx::kWantsToReachOut];
    const float end = button_box.min.x - 10;
    // Besides the count and a gap of 16, this keeps 24 for the warning dot, whose centre is 20
    // left of the text and whose radius is 4.
    const float room = end - (r.min.x + 140 + arms_w + 16 + 24);
    // Too narrow for the text: it and its dot are dropped, while the button already drawn stays
    // usable.
    if (room < 8) return;
    const Galley g = layout_one_line(fonts, wants, proportional(13), th.text, room);
    text_at(p, g, end - g.width(), cy);
    p.disc({end - g.width() - 20, cy}, 4, th.warn);
}

void hub(Ui& ui, const Theme& th, const Texts& tx, const app::App& app, double t,
         PreviewRequests& req) {
    const HubLayout layout = hub_layout(ui.available_width(), app.sessions.size());
    const Response area = ui.allocate_exact({ui.available_width(), layout.height}, Sense::hover());
    const Painter p = ui.painter();
    const Vec2 c = area.rect.center();
    // The painting order matters: the mascot first, then for each session its arm and after it the
    // card, which covers the arm's tip that reaches 6 into it.
    draw_mascot(p, Rect::from_center_size(c, {112, 112}), MascotMood::Watching, th.bg,
                th.text_muted, t);
    // Runs over layout.cards, not the sessions, as there can be more sessions than places. Card i
    // belongs to session i, which makes i valid as the selection too.
    for (std::size_t i = 0; i < layout.cards; ++i) {
        const app::SessionEntry& s = app.sessions[i];
        // The layout's places count from the hub's corner, so they are moved to where the hub was
        // allocated; inside the scroll area that changes with the scrolling.
        const Rect card = layout.rects[i].translate(area.rect.min);
        const std::vector<Vec2> arm = arm_points(c, card, i % 2 == 1, s.state, i, t);
        ink_trail(p, arm, 9, s.state == 3 ? blend_color(kInk, th.bg, 0.35f) : kInk, s.state == 2);
        hub_card(ui, th, tx, s, i, card, req);
    }
    ui.add_space(14);
    hub_bar(ui, th, tx, app, req);
}

// Four bars on a common base, 6, 9, 12 and 15 tall. They start at 14 and are 6 apart and 4 wide,
// so they end at 36, before the texts that live_status_row starts at 46. With zero bars all four
// are muted.
void grip_meter(const Painter& p, const Theme& th, const Grip& g, float left, float cy) {
    const float base = cy + 8;
    for (int k = 1; k <= 4; ++k) {
        const float h = 3.0f + 3.0f * static_cast<float>(k);
        const float x = left + 14 + 6.0f * static_cast<float>(k - 1);
        p.rect_fill({{x, base - h}, {x + 4, base}}, Rounding::same(2),
                    g.bars >= k ? g.color : at_alpha(th.text_muted, 60));
    }
}

void live_status_row(Ui& ui, const Theme& th, const Texts& tx, const app::SessionEntry& s) {
    const Response row = ui.allocate_exact({ui.available_width(), 38}, Sense::hover());
    const Rect& r = row.rect;
    const Painter p = ui.painter();
    p.rect(r, Rounding::same(10), th.surface, {1.0f, th.border}, StrokeKind::Inside);
    Fonts& fonts = ui.tk().fonts;
    const float cy = r.center().y;
    // A missing latency counts as 0, which grip_level rates as the best level, so the row then
    // shows four bars and "0 ms".
    const std::uint32_t latency = s.latency_ms.value_or(0);
    const Grip g = grip_level(th, latency);
    grip_meter(p, th, g, r.min.x, cy);

    std::string who = session_peer_name(s.peer_name, s.peer_id);
    who += kMiddleDot;
    who += tx[s.control ? tx::kYouHaveControl : tx::kViewOnlyYou];
    // At most 240 wide and 14 from the edge, so it starts no further left than 254 before the
    // right edge. The limit of 260 in the loop below follows from this.
    const Galley end = layout_one_line(fonts, who, semibold(12.5f), th.text, 240);
    text_at(p, end, r.max.x - 14 - end.width(), cy);

    const FontId font = proportional(12.5f);
    // Kept in named strings because the items hold views: a temporary here would be gone before
    // the loop paints it.
    const std::string grip = std::string(tx[tx::kGripLabel]) + " " + std::string(tx[g.text]);
    const std::string ms = std::to_string(latency) + " ms";
    struct Item {
        std::string_view text;
        Rgba color;
    };
    const Item items[] = {{grip, th.text},
                          {ms, th.text},
                          {"P2P", th.text_muted},
                          {"H.264", th.text_muted},
                          {"1920\xC3\x97"
                           "1080",
                           th.text_muted},
                          {"60 fps", th.text_muted}};
    float x = r.min.x + 46;
    for (const Item& it : items) {
        x += text_at(p, layout_one_line(fonts, it.text, font, it.color, 200), x, cy) + 16;
        // Tested after painting, so the grip label is drawn at any width, and the later items drop
        // out from the end of the list.
        if (x > r.max.x - 260) break;
    }
    // The badge and its text need more room than a plain item and so have a stricter limit: in a
    // row 1000 wide they are drawn only if the items end before 670.
    if (x < r.max.x - 330) {
        paint_ink_badge(p, {x + 8, cy}, th.violet);
        text_at(p, layout_one_line(fonts, tx[tx::kInkedEncrypted], font, th.violet, 160), x + 22,
                cy);
    }
}

void live_view(Ui& ui, const Theme& th, const Texts& tx, app::GuiPort& gui, app::App& app,
               const app::SessionEntry& s, std::size_t index, double now, double t,
               PreviewRequests& req) {
    // Carried out of the card's callback and turned into a request at the end, so the toolbar's
    // click does not cut the drawing of the frame short.
    bool pull_back = false;
    session_card(ui, th, {8, 12},
                 [&](Ui& in) { pull_back = session_toolbar(in, th, tx, gui, app, now); });
    ui.add_space(8);
    const float h = session_screen_height(ui);
    const Response screen = ui.allocate_exact({ui.available_width(), h}, Sense::hover());
    const Painter p = ui.painter();
    paint_preview_screen(p, th, screen.rect, false, t);
    // Follows the control field, not the state: a session in state 1 that has control shows no
    // badge.
    if (!s.control) {
        const Rect pill = Rect::from_min_size(screen.rect.min + Vec2{14, 14}, {190, 28});
        p.rect_fill(pill, Rounding::same(14), at_alpha(th.bg, 220));
        paint_line_icon(Icon::Eye, p, pill.min.x + 18, pill.center().y, 16, th.text_muted);
        text_at(
            p,
            layout_one_line(ui.tk().fonts, tx[tx::kViewOnlyBadge], semibold(12.5f), th.text, 150),
            pill.min.x + 34, pill.center().y);
    }
    ui.add_space(8);
    live_status_row(ui, th, tx, s);
    if (pull_back) req.end_session = index;
}

void recovery_view(Ui& ui, const Theme& th, const Texts& tx, const app::SessionEntry& s,
                   std::size_t index, double t, PreviewRequests& req) {
    const float w = ui.available_width();
    const float h = std::max(ui.available_size().y, 280.0f);
    const Response area = ui.allocate_exact({w, h}, Sense::hover());
    paint_preview_screen(ui.painter(), th, area.rect, true, t);
    // Keeps 12 free on both sides; from a width of 504 on, the card stays at 480.
    const float card_w = std::min(w - 24, 480.0f);
    const Rect card = Rect::from_center_size(area.rect.center(), {card_w, 330});
    ui.child_rect(card, Layout::top_down(), [&](Ui& c) {
        frame(c, card_style(th, 20, 16), [&](Ui& in) {
            in.set_min_size({card_w - 40, 290});
            // The items stand in the middle of the card: placed by their height of the last
            // frame (a change asks for another).
            const Id key = in.make_id("recovery_items");
            // The height of the items is known only once they are laid out, so the last one
            // measured is used. At 230 the space above becomes (290 - 230) / 2 = 30. A height of 0
            // means none is known yet, and the items start at the top.
            const float items_h = in.tk().remembered_size(key).y;
            // No spacing here, or the gap between the filler and the items would push them below
            // the middle. The column sets its own 8.
            in.set_spacing_y(0);
            if (items_h > 0) in.allocate({0, std::max((290 - items_h) * 0.5f, 0.0f)});
            const Rect items = in.centered_column([&](Ui& col) {
                col.set_spacing_y(8);
                const Rect m = col.allocate({130, 110});
                draw_mascot(col.painter(), m, MascotMood::Alert, th.bg, th.text_muted, t);
                col.label(tx[tx::kTulpoLetGo], bold(21), th.text);
                std::string line = s.peer_name;
                // State 3 gets the plain sentence. Any other state that reaches this card is told
                // as regripping, with its attempt count.
                if (s.state == 3) {
                    line += ' ';
                    line += tx[tx::kConnectionWasLost];
                } else {
                    line += ' ';
                    line += tx[tx::kDash];
                    line += ' ';
                    line += tx[tx::kConnectionLostRegripping];
                    // A no-break space keeps "(attempt 2/5)" on one row when the line wraps.
                    line += " (";
                    line += tx[tx::kAttempt];
                    line += "\xC2\xA0" + std::to_string(s.attempt) + "/" +
                            std::to_string(s.max_attempts) + ")";
                }
                centered_label(col, line, proportional(13.5f), th.text);
                // One dot per allowed attempt, those already made in the warning colour. Five
                // attempts take 16 + 4 * 22 = 104, with centres at 8, 30, 52, 74 and 96. Without
                // the check for zero the width would come out as -6.
                if (s.state == 2 && s.max_attempts > 0) {
                    const float n = static_cast<float>(s.max_attempts);
                    const Rect dots = col.allocate({16 + (n - 1) * 22, 14});
                    for (std::uint8_t k = 0; k < s.max_attempts; ++k)
                        col.painter().disc(
                            {dots.min.x + 8 + 22.0f * static_cast<float>(k), dots.center().y}, 5,
                            k < s.attempt ? th.warn : at_alpha(th.text_muted, 60));
                }
                centered_label(col, tx[tx::kReasonDroppedOff], proportional(12), th.text_muted);
                col.add_space(6);
                // Centres the two buttons as a block of 270: in a column 440 wide the indent is
                // 85. It is rounded to steps of 1/32, and a narrower column gets none.
                const float indent =
                    std::round(std::max((col.available_width() - 270) / 2, 0.0f) * 32) / 32;
                col.horizontal([&](Ui& row) {
                    row.add_space(indent);
                    if (app_button(row, th, tx[tx::kTryNow], Icon::Refresh, ButtonKind::Primary,
                                   true, 0, 38)
                            .clicked)
                        req.try_now = index;
                    if (app_button(row, th, tx[tx::kCloseSession], kNoIcon, ButtonKind::Secondary,
                                   true, 0, 38)
                            .clicked)
                        req.end_session = index;
                });
            });
            // Only the items are measured, not the filler above them. With the filler included,
            // each frame's offset would feed into the next one and the items would drift.
            in.tk().remember_size(key, items.size());
        });
    });
}

// Carries out what the frame collected. Nothing here removes a session, so an index stored while
// drawing still means the same one when its turn comes.
void apply(app::App& app, const Texts& tx, const PreviewRequests& req, double now) {
    if (req.select) app.selected_session = *req.select;
    // Checked again because the request is read from the App now, not at the click. It is copied
    // into app.incoming, and preview_request itself stays set here.
    if (req.open_request && app.preview_request) {
        app::IncomingRequest r;
        r.peer_name = app.preview_request->peer_name;
        r.peer_id = app.preview_request->peer_id;
        r.first_shown = -1.0;
        r.timeout = 30.0;
        r.sid = 0;
        r.view_only = 1;
        r.peer_view_only = 0;
        r.allow_files = 0;
        app.incoming = std::move(r);
    }
    // The index was taken while drawing and the toolbar had access to the App in between, so it is
    // checked against the present size.
    if (req.try_now && *req.try_now < app.sessions.size()) {
        app::SessionEntry& s = app.sessions[*req.try_now];
        // A session that is not regripping starts at attempt 1 of 5. One that is counts up and
        // stops at its maximum: 4 becomes 5, and 5 stays 5. The state is set after this test; set
        // before it, a fresh start would count as a repeat.
        if (s.state != 2) {
            s.attempt = 1;
            s.max_attempts = kRegripAttempts;
        } else {
            s.attempt = std::min(static_cast<std::uint8_t>(s.attempt + 1), s.max_attempts);
        }
        s.state = 2;
        app::push_toast_text(app.toasts, tx[tx::kTryingToRegrip], app::ToastKind::Info, now);
    }
    if (req.end_session) app::confirm_end_session(app, *req.end_session);
}

}  // namespace

// Shared by the chips and the hub cards, so a session has the same dot in both. Values above 2 all
// take the danger colour.
Rgba session_state_color(const Theme& th, std::uint8_t state) {
    switch (state) {
        case 0:
            return th.ok;
        case 1:
            return th.text_muted;
        case 2:
            return th.warn;
        default:
            return th.danger;
    }
}

// Tested from the lowest latency up, so each line needs only its upper bound: 40 gives four bars,
// 41 and 80 three, 81 and 150 two, 151 and 300 one, and 301 none.
Grip grip_level(const Theme& th, std::uint32_t latency) {
    if (latency < 41) return {4, th.ok, tx::kGripTight};
    if (latency <= 80) return {3, th.ok, tx::kGripGood};
    if (latency <= 150) return {2, th.warn, tx::kGripFair};
    if (latency <= 300) return {1, th.danger, tx::kGripWeak};
    return {0, th.danger, tx::kGripSlipping};
}

HubLayout hub_layout(float width, std::size_t count) {
    HubLayout h;
    // The 130 between the columns leaves room for the mascot, which is 112 wide: a room of 900
    // gives cards of 385. Below 450 the cards stay at 160 and the gap shrinks instead.
    h.card_width = std::max(std::floor((width - 130) / 2), 160.0f);
    h.cards = std::min(count, kHubArms);
    // Half the cards rounded up: five cards make 5 - 2 = 3 rows. At least one row is counted, so
    // an empty hub still gets a height.
    const std::size_t rows = std::max<std::size_t>(h.cards - h.cards / 2, 1);
    const float r = static_cast<float>(rows);
    // Three rows need 3 * 112 + 2 * 22 = 380. A single row would give 112, and the minimum of 150
    // leaves the mascot some air.
    h.height = std::max(r * 112 + (r - 1) * 22, 150.0f);
    // Fills row by row, even indices at the left and odd ones at the right: card 3 is at the
    // right, 134 down. hub uses the same parity to pick the side of the arm, so the two must
    // change together.
    for (std::size_t i = 0; i < h.cards; ++i) {
        const float y = static_cast<float>(i / 2) * 134;
        const float x = i % 2 == 0 ? 0 : width - h.card_width;
        h.rects.push_back(Rect::from_min_size({x, y}, {h.card_width, 112}));
    }
    return h;
}

// A quadratic curve from a point 22 beside the centre, on the card's side, to 6 inside the card's
// nearer edge, bent by one control point that moves with time.
std::vector<Vec2> arm_points(Vec2 c, const Rect& card, bool right_column, std::uint8_t state,
                             std::size_t i, double t) {
    const Vec2 s{c.x + (right_column ? 22.0f : -22.0f), c.y};
    Vec2 e = right_column ? Vec2{card.min.x + 6, card.center().y}
                          : Vec2{card.max.x - 6, card.center().y};
    // Applied before the control point is computed, so the bend fits the shortened arm. An end 100
    // away from the start comes to 55, and 14 lower.
    if (state == 3) e = s + (e - s) * 0.55f + Vec2{0, 14};
    // Swings by up to 3 either way. The index shifts the phase, so the arms do not move in step;
    // with t held at 0 each keeps a fixed bend.
    const float sway = 3.0f * static_cast<float>(std::sin(static_cast<double>(i) + 1.2 * t));
    // The control point is the middle of the arm, moved 8 up when the card lies above the start
    // and 8 down otherwise. The curve follows it by half, so the bend at its middle is 4 before
    // the sway.
    const Vec2 q{(s.x + e.x) * 0.5f, (s.y + e.y) * 0.5f + (e.y - s.y < 0 ? -8.0f : 8.0f) + sway};
    std::vector<Vec2> pts;
    pts.reserve(17);
    // The three weights add up to 1. Step 0 gives exactly the start and step 16 exactly the end,
    // hence 17 points.
    for (int k = 0; k <= 16; ++k) {
        const float u = static_cast<float>(k) / 16.0f;
        const float a = (1 - u) * (1 - u), b = 2 * u * (1 - u), d = u * u;
        pts.push_back({a * s.x + b * q.x + d * e.x, a * s.y + b * q.y + d * e.y});
    }
    return pts;
}

void preview_sessions(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& th, double now) {
    if (app.sessions.empty()) {
        sessions_empty_state(app, ui, th, now);
        return;
    }
    const Texts& tx = texts_for(app.lang);
    // A selection past the end of the list falls back to the hub. This has to come before the
    // drawing, which uses the selection as an index without another check.
    if (app.selected_session && *app.selected_session >= app.sessions.size())
        app.selected_session.reset();
    // Holds the animations still under reduced motion. The toolbar and the toasts still get the
    // real `now`, as they need actual time.
    const double t = th.reduce_motion ? 0.0 : now;
    PreviewRequests req;
    chip_row(ui, th, tx, app, req);
    ui.add_space(8);
    // Reads the selection as it was before this frame's clicks: a chip clicked just now is still
    // in `req`, and its view appears with the next frame.
    if (!app.selected_session) {
        // Eight cards need more height than a small window has: the hub scrolls.
        scroll_vertical(ui, "sessions_hub", [&](Ui& c) { hub(c, th, tx, app, t, req); });
    } else {
        const std::size_t index = *app.selected_session;
        const app::SessionEntry s = app.sessions[index];  // the toolbar may change the App
        // States 0 and 1 are live; everything above goes to the recovery card, matching the split
        // between "Open" and "Reach again" on the hub cards.
        if (s.state <= 1)
            live_view(ui, th, tx, gui, app, s, index, now, t, req);
        else
            recovery_view(ui, th, tx, s, index, t, req);
    }
    apply(app, tx, req, now);
}

}  // namespace tavro::ui
