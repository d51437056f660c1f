// The "Recent connections" card: presence, name, ID, age and a "Reach out" per row, in
// the order the application core keeps; headings sort, and the age column drops when the
// card is narrow. The list, its order and presence belong to the core; the card changes
// only the sort and prepares a connection from a row.
#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include "ui/art/mascot.h"
#include "ui/pages/home_parts.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace {

constexpr float kIdWidth = 140, kSeenWidth = 120, kActionWidth = 110;

void clock_glyph(const Painter& p, Vec2 c, Rgba color) {
    p.circle(c, 7.5f, {1.7f, color});
    const Vec2 hands[] = {c + Vec2{0, -4.583333f}, c, c + Vec2{3.3333333f, 1.9166667f}};
    p.polyline(hands, {1.2f, color});
}

void heading_row(Ui& ui, const Theme& th, const Texts& tx) {
    ui.horizontal_centered([&](Ui& row) {
        const Rect box = row.allocate({24, 24});
        clock_glyph(row.painter(), box.center(), th.text_muted);
        card_title(row, th.text, tx[tx::kRecentConnections]);
    });
}

void recents_empty(Ui& ui, const Theme& th, const Texts& tx, double now) {
    ui.add_space(6);
    ui.centered_column([&](Ui& col) {
        const Rect m = col.allocate({90, 90});
        draw_mascot(col.painter(), m, MascotMood::Idle, th.bg, th.text_muted,
                    th.reduce_motion ? 0.0 : now);
        col.label(tx[tx::kNoConnectionsYet], proportional(13.5f), th.text_muted);
    });
    ui.add_space(6);
}

struct Column {
    std::uint8_t key;
    float x, width;
    std::size_t heading;
};

void heading_strip(Ui& ui, app::App& app, const Theme& th, const Texts& tx,
                   std::span<const Column> columns) {
    const Rect strip = ui.allocate_exact({ui.available_width(), 28}, Sense::hover()).rect;
    const Painter p = ui.painter();
    Fonts& fonts = ui.tk().fonts;
    const float cy = strip.center().y;
    for (const Column& c : columns) {
        const Rect cell{{c.x - 4, strip.min.y}, {c.x - 4 + c.width, strip.max.y}};
        const Response r =
            ui.interact(cell, ui.make_id(std::uint64_t{0xC011} + c.key), Sense::clicks());
        const bool active = app.recents_sort == c.key;
        const Galley g = layout_one_line(fonts, tx[c.heading], semibold(11.0f),
                                         active ? th.text : th.text_muted, c.width - 20);
        p.text({c.x, cy - g.size().y * 0.5f}, g);
        if (active)
            paint_line_icon(app.recents_ascending ? Icon::AngleUp : Icon::AngleDown, p,
                            c.x + g.width() + 12, cy, 12, th.text_muted);
        if (r.has_focus && ui.tk().focus.ring_visible() && ui.tk().input().window_has_focus())
            focus_ring(p, cell, 6, th);
        if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
        if (!r.clicked) continue;
        if (active) {
            app.recents_ascending = !app.recents_ascending;
        } else {
            app.recents_sort = c.key;
            app.recents_ascending = c.key != 2;  // names and IDs A to Z, ages newest first
        }
        app::order_recents(app);
    }
    separator_line(ui, th.border);
}

// One row; true when its "Reach out" was pressed.
bool recent_row(Ui& ui, const AppRecent& rec, std::size_t index, const Theme& th, const Texts& tx,
                const RecentColumns& cols, std::int64_t unix_now) {
    const Response row = ui.allocate_exact({ui.available_width(), 46}, Sense::hover(),
                                           ui.make_id(std::uint64_t{0xEC0000} + index));
    const Rect r = row.rect;
    const float cy = r.center().y;
    const Painter p = ui.painter();
    Fonts& fonts = ui.tk().fonts;
    if (row.hovered) p.rect_fill(r, Rounding::same(10), at_alpha(th.text, 9));
    p.disc({r.min.x + 16, cy}, 4, rec.online ? th.ok : at_alpha(th.text_muted, 120));
    const Galley name =
        layout_one_line(fonts, rec.name, semibold(14.0f), th.text, cols.name_width - 26);
    p.text({r.min.x + 30, cy - name.size().y * 0.5f}, name);
    const Galley id = layout_one_line(fonts, app::format_peer_id(rec.id), monospace(13.5f),
                                      th.text_muted, kIdWidth - 8);
    p.text({r.min.x + 12 + cols.name_width, cy - id.size().y * 0.5f}, id);
    if (cols.last_seen) {
        constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
        const std::int64_t seen = rec.seen > static_cast<std::uint64_t>(kMax)
                                      ? kMax
                                      : static_cast<std::int64_t>(rec.seen);
        const Galley age = layout_one_line(fonts, recent_age_text(tx, unix_now - seen),
                                           proportional(13.0f), th.text_muted, kSeenWidth - 8);
        p.text({r.min.x + 12 + cols.name_width + kIdWidth, cy - age.size().y * 0.5f}, age);
    }
    bool clicked = false;
    // Laid out from the right: a label longer than the cell grows the button leftwards,
    // so every row's button keeps the same right edge inside the row.
    ui.child_rect({{r.max.x - 114, cy - 15}, {r.max.x - 4, cy + 15}}, Layout::right_to_left(),
                  [&](Ui& cell) {
                      clicked = app_button(cell, th, tx[tx::kReachOut], Icon::Send,
                                           ButtonKind::Secondary, true, 96, 30)
                                    .clicked;
                  });
    return clicked;
}

void reach_out_from(app::App& app, const AppRecent& rec) {
    app.connect_error = false;
    if (app.net) {
        // The form shows the ID and takes the keyboard into its password entry; the user
        // submits there.
        app.id_text = group_digits(grouped_peer_id(rec.id), 9, U' ');
        app.password_text.clear();
        app.focus_password = true;
        return;
    }
    app.outgoing = app::PendingConnect{rec.name, std::nullopt, std::nullopt, -1.0, rec.id, 255};
    app.page = Page::Home;
}

}  // namespace

RecentColumns fit_recent_columns(float w) {
    // Name, ID and the action always show; "Last seen" only where it fits.
    const float used = std::clamp(w, 150.0f, 260.0f) + kIdWidth + kActionWidth;
    RecentColumns c;
    c.last_seen = w - 8 >= used + kSeenWidth;
    const float o = c.last_seen ? kSeenWidth : 0;
    c.name_width = std::max(w - kActionWidth - o - kIdWidth - 12, 120.0f);
    return c;
}

std::string recent_age_text(const Texts& tx, std::int64_t d) {
    auto with = [&](std::int64_t n, std::size_t unit) {
        std::string s = std::to_string(n);
        s += ' ';
        s += tx[unit];
        return s;
    };
    if (d < 60) return std::string(tx[tx::kJustNow]);
    if (d < 3600) return with(d / 60, tx::kMinutesAgo);
    if (d < 86400) return with(d / 3600, tx::kHoursAgo);
    if (d < 172800) return std::string(tx[tx::kYesterday]);
    return with(d / 86400, tx::kDaysAgo);
}

void recents_table(Ui& ui, app::App& app, const Theme& th, const Texts& tx, double now,
                   float width) {
    ui.set_min_size({std::max(width, 0.0f), 0});
    ui.set_spacing_y(8);
    heading_row(ui, th, tx);
    if (app.recents.empty()) {
        recents_empty(ui, th, tx, now);
        return;
    }
    const RecentColumns cols = fit_recent_columns(width);
    const float x0 = ui.max_rect().min.x + 12;
    std::vector<Column> columns = {{0, x0, cols.name_width, tx::kColumnPeerName},
                                   {1, x0 + cols.name_width, kIdWidth, tx::kColumnId}};
    if (cols.last_seen)
        columns.push_back({2, x0 + cols.name_width + kIdWidth, kSeenWidth, tx::kColumnLastSeen});
    heading_strip(ui, app, th, tx, columns);

    const std::int64_t unix_now = app::unix_now(app);
    std::optional<std::size_t> picked;
    const std::vector<std::size_t> order = app.recents_order;
    for (std::size_t index : order) {
        if (index >= app.recents.size()) {
            // The core keeps the order in step with the list; a stale index is skipped.
            assert(false && "recents_order holds an index outside recents");
            continue;
        }
        if (recent_row(ui, app.recents[index], index, th, tx, cols, unix_now)) picked = index;
    }
    if (picked) reach_out_from(app, app.recents[*picked]);
}

}  // namespace tavro::ui
