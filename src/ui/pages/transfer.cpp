// The file-transfer page: two file panes with the direction buttons between them and the
// "On the way" card, all over the preview's sample lists; with a link those lists are
// empty and the page shows its empty state. Clicks are collected while drawing and applied
// to the lists afterwards, so nothing drawn holds a reference into a list that changes.
#include "ui/pages/transfer.h"

#include <unicode/uchar.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/texts.h"
#include "common/overload.h"
#include "common/text.h"
#include "ui/art/icons.h"
#include "ui/pages/empty_state.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace {

// Draws two file lists and a transfer queue in a single pass over lists held in App. transfer_view
// chooses between the empty state and a scrolling transfer_page, which draws the panes, the
// direction buttons and the queue card in that order, all reporting clicks into one Requests
// value. The page then applies the selections, the append and the retry, so a newly selected row
// reaches the highlight and the direction buttons one frame later. New and retried transfers are
// only marked Queued; nothing here moves file data or advances progress.
constexpr std::string_view kDefaultPeer = "Ofis PC";

// file_rows draws with the row height and gap, and file_list_height computes the box from the same
// two, so they must stay shared. kMaxRows is a height, not a number of rows.
constexpr float kRowHeight = 32, kRowGap = 2, kMaxRows = 180;

// What was clicked in one frame; an empty field means nothing was asked. Rows are named by index
// and the new transfer is held by value, so no field points into a list. Each field holds one
// request, and a later one in the same frame replaces it.
struct Requests {
    std::optional<std::size_t> select_local, select_remote;
    std::optional<app::TransferEntry> append;
    std::optional<std::size_t> retry;
};

// A one-row galley placed with its right edge at `right`, centred on `cy`.
void text_right(const Painter& p, const Galley& g, float right, float cy) {
    p.text({right - g.width(), cy - g.size().y * 0.5f}, g);
}
// `cy` is the line's centre, not its top: a galley 16 high with cy at 100 starts at 92.
void text_left(const Painter& p, const Galley& g, float left, float cy) {
    p.text({left, cy - g.size().y * 0.5f}, g);
}

void pane_header(Ui& ui, const Theme& th, std::string_view title) {
    ui.horizontal_centered([&](Ui& row) {
        const Rect cell = row.allocate({22, 22});
        paint_line_icon(Icon::Monitor, row.painter(), cell.center().x, cell.center().y, 18,
                        th.text_muted);
        // The icon's cell is taken first, so available_width() is what remains of the row, and the
        // title is laid out on one line within that.
        row.galley(
            layout_one_line(row.tk().fonts, title, semibold(16), th.text, row.available_width()));
    });
}

void column_header(Ui& ui, const Theme& th, const Texts& tx) {
    const Rect r = ui.allocate({ui.available_width(), 22});
    const Painter p = ui.painter();
    Fonts& fonts = ui.tk().fonts;
    const FontId font = semibold(10.5f);
    const float cy = r.center().y;
    text_left(p,
              layout_one_line(fonts, upper_case(tx[tx::kColumnFileName]), font, th.text_muted, 120),
              r.min.x + 30, cy);
    // Size ends 96 and date 4 before the right edge, the same offsets file_rows uses for its
    // cells. Move them in both places or the headings drift away from their columns.
    text_right(p, layout_rows(fonts, upper_case(tx[tx::kColumnSize]), font, th.text_muted),
               r.max.x - 96, cy);
    text_right(p, layout_rows(fonts, upper_case(tx[tx::kColumnDate]), font, th.text_muted),
               r.max.x - 4, cy);
}

void file_rows(Ui& ui, const Theme& th, const std::vector<app::FileEntry>& files,
               std::optional<std::size_t> selected, std::optional<std::size_t>& select) {
    ui.set_spacing_y(kRowGap);
    Fonts& fonts = ui.tk().fonts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const app::FileEntry& f = files[i];
        const Response r =
            ui.allocate_exact({ui.available_width(), kRowHeight}, Sense::clicks(), ui.make_id(i));
        const Painter p = ui.painter();
        // Comparing an optional with an index is false when the optional is empty, so no row is
        // highlighted without a selection.
        const bool is_selected = selected == i;
        if (is_selected)
            p.rect_fill(r.rect, Rounding::same(8), th.raised);
        else if (r.hovered)
            p.rect_fill(r.rect, Rounding::same(8), at_alpha(th.text, 9));
        const float cy = r.rect.center().y;
        // A missing size is what marks a folder. An empty file has a size of 0, which is still
        // present, so it counts as a file. The same test in direction_button keeps folders out of
        // transfers.
        const bool folder = !f.size;
        paint_line_icon(folder ? Icon::Folder : Icon::File, p, r.rect.min.x + 16, cy, 16,
                        folder ? th.warn : th.text_muted);
        // Leaves the name the width minus 216. In a row 400 wide that is 184, so the name ends at
        // 218; the size column ends at 304, which leaves 86 between them for the size.
        const float name_room = r.rect.width() - 34 - 78 - 88 - 16;
        text_left(p,
                  layout_one_line(fonts, f.name, is_selected ? semibold(13) : proportional(13),
                                  th.text, name_room),
                  r.rect.min.x + 34, cy);
        // The size is only dereferenced when it is present; a folder gets a dash instead.
        const std::string size = folder ? std::string("\xE2\x80\x94") : format_byte_size(*f.size);
        text_right(p, layout_rows(fonts, size, proportional(12.5f), th.text_muted),
                   r.rect.max.x - 96, cy);
        text_right(p, layout_rows(fonts, f.date, proportional(12.5f), th.text_muted),
                   r.rect.max.x - 4, cy);
        if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
        if (r.clicked) select = i;
    }
}

void file_pane(Ui& ui, const Theme& th, const Texts& tx, std::string_view title,
               std::string_view path, std::string_view word,
               const std::vector<app::FileEntry>& files, std::optional<std::size_t> selected,
               std::optional<std::size_t>& select) {
    const float width = ui.available_width();
    frame(ui, card_style(th, 14, 14), [&](Ui& in) {
        // The frame's margins are taken off the width measured outside it; the 14 here has to
        // match the 14 given to card_style. The minimum height keeps a pane with few or no files
        // as tall as a fuller one.
        in.set_min_size({width - 2 * 14, 272});
        in.set_spacing_y(4);
        pane_header(in, th, title);
        in.galley(layout_one_line(in.tk().fonts, path, monospace(11.5f), th.text_muted,
                                  in.available_width()));
        in.add_space(4);
        column_header(in, th, tx);
        separator_line(in, th.border);
        // Leaves after the headings, so an empty pane still shows its title, path and columns.
        if (files.empty()) return;
        const float h = file_list_height(files.size());
        const float w = in.available_width();
        in.child_sized({w, h}, Layout::top_down(), [&](Ui& box) {
            box.set_min_size({w, h});
            // `word` keeps the scroll areas of the two panes apart, as pane_scroll_local and
            // pane_scroll_remote. It is a fixed word, not the translated title, so the id does not
            // change with the language.
            std::string id = "pane_scroll_";
            id += word;
            scroll_vertical(box, id,
                            [&](Ui& rows) { file_rows(rows, th, files, selected, select); });
        });
    });
}

// A 44 x 44 round button between the panes; a click appends the pane's selected file.
void direction_button(Ui& ui, const Theme& th, Vec2 centre, std::string_view tip, Icon icon,
                      const std::vector<app::FileEntry>& files, std::optional<std::size_t> selected,
                      std::optional<app::TransferEntry>& append) {
    // The tests run from left to right: something is selected, the index is still inside the list,
    // and the entry has a size. A stale index or a folder therefore gives null, which disables the
    // button. The pointer is used only within this call, while the list is unchanged.
    const app::FileEntry* file =
        selected && *selected < files.size() && files[*selected].size ? &files[*selected] : nullptr;
    const bool enabled = file != nullptr;
    const Rect r = Rect::from_center_size(centre, {44, 44});
    // The tip also serves as the button's id, so the two buttons need different tips.
    const Response resp =
        ui.interact(r, ui.make_id(tip), enabled ? Sense::clicks() : Sense::hover());
    const Painter p = ui.painter();
    if (enabled) {
        // With reduced motion the hover value jumps between 0 and 1 instead of being animated.
        const float h = th.reduce_motion ? (resp.hovered ? 1.0f : 0.0f)
                                         : ui.tk().anim.animate_bool(resp.id, resp.hovered, 0.14f);
        // Opacity goes from 200 at rest to 255 under the pointer; halfway, 227.5 is cut to 227.
        // The clamp keeps the value within what a uint8_t can hold.
        const auto a = static_cast<std::uint8_t>(std::clamp(200 + 55 * h, 0.0f, 255.0f));
        p.disc(centre, 22, at_alpha(th.accent, a));
        paint_line_icon(icon, p, centre.x, centre.y, 22, th.on_accent);
    } else {
        p.disc(centre, 22, at_alpha(th.raised, 200));
        paint_line_icon(icon, p, centre.x, centre.y, 22, at_alpha(th.text_muted, 110));
    }
    if (resp.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    hover_text(ui, resp, tip);
    // An enabled button means `file` is set and has a size, so both dereferences hold. The name is
    // copied into the entry, which then no longer depends on the pane's list.
    if (enabled && resp.clicked)
        append = app::TransferEntry{file->name, app::transfer::Queued{}, *file->size};
}

void transfer_state(Ui& ui, const Theme& th, const Texts& tx, const Rect& row,
                    const app::TransferEntry& t, bool& retry) {
    Fonts& fonts = ui.tk().fonts;
    const Painter p = ui.painter();
    const float m = row.center().y, right = row.max.x - 6, w = row.width();
    const FontId font = proportional(12.5f);
    std::visit(
        Overload{
            [&](const app::transfer::Queued&) {
                text_right(p, layout_rows(fonts, tx[tx::kQueued], font, th.text_muted), right, m);
            },
            [&](const app::transfer::Carrying& c) {
                // Bar positions are shares of the row width. At 600 the bar starts at 252 and is
                // 204 long, ending at 456; the name, limited to 40 percent from an inset of 4,
                // ends by 244 and stays clear of it.
                const float left = row.min.x + 0.42f * w;
                const float track = std::max(0.34f * w, 60.0f);
                p.rect_fill({{left, m - 4}, {left + track, m + 4}}, Rounding::same(4),
                            at_alpha(th.text_muted, 40));
                // The filled part is at least 8 wide, enough for its rounded ends, so a transfer
                // at 0 already shows a mark. On a track of 204, progress 0.5 fills 102 and 2.0 is
                // held to the full 204.
                const float done = std::max(track * std::clamp(c.progress, 0.0f, 1.0f), 8.0f);
                p.rect_fill({{left, m - 4}, {left + done, m + 4}}, Rounding::same(4), th.accent);
                text_right(p, layout_rows(fonts, sending_label(tx, c.progress), font, th.text),
                           right, m);
            },
            [&](const app::transfer::Delivered&) {
                text_right(p, layout_rows(fonts, tx[tx::kDelivered], semibold(12.5f), th.ok), right,
                           m);
            },
            [&](const app::transfer::Failed& f) {
                const Rect box{{right - 112, m - 15}, {right, m + 15}};
                Rect button = box;
                ui.child_rect(box, Layout::right_to_left(Align::Center), [&](Ui& b) {
                    const Response r = app_button(b, th, tx[tx::kRetry], Icon::Refresh,
                                                  ButtonKind::Secondary, true, 112, 30);
                    // The real rectangle replaces the planned one so that the reason can be set
                    // against the button as drawn. If the button begins at 482, the text ends at
                    // 470.
                    button = r.rect;
                    // Only the failed state writes `retry`; the others leave the caller's false
                    // alone.
                    retry = r.clicked;
                });
                // Only the no_space code has a translated text; other reasons are shown as they
                // stand.
                const std::string_view reason =
                    f.reason == "no_space" ? tx[tx::kFailedNoSpace] : std::string_view(f.reason);
                text_right(p, layout_rows(fonts, reason, font, th.danger), button.min.x - 12, m);
            },
        },
        t.state);
}

void transfer_list(Ui& ui, const Theme& th, const Texts& tx,
                   const std::vector<app::TransferEntry>& transfers,
                   std::optional<std::size_t>& retry) {
    const float width = ui.available_width();
    frame(ui, card_style(th, 16, 14), [&](Ui& in) {
        in.set_min_size({width - 2 * 16, 0});
        in.set_spacing_y(6);
        in.horizontal_centered([&](Ui& row) {
            const Rect cell = row.allocate({22, 22});
            paint_line_icon(Icon::Download, row.painter(), cell.center().x, cell.center().y, 18,
                            th.text_muted);
            card_title(row, th.text, tx[tx::kOnTheWay]);
        });
        if (transfers.empty()) {
            note_label(in, th.text_muted, tx[tx::kNoFilesOnTheWay]);
            return;
        }
        Fonts& fonts = in.tk().fonts;
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            if (i > 0) separator_line(in, th.border);
            const app::TransferEntry& t = transfers[i];
            const Response r = in.allocate_exact({in.available_width(), 44}, Sense::hover());
            const Painter p = in.painter();
            // Both text lines are placed around the row's centre: in a row 44 high, the name is
            // centred at 15 and the size at 32.
            const float m = r.rect.center().y;
            text_left(
                p, layout_one_line(fonts, t.name, semibold(13.5f), th.text, 0.4f * r.rect.width()),
                r.rect.min.x + 4, m - 7);
            text_left(p,
                      layout_one_line(fonts, format_byte_size(t.size), proportional(12),
                                      th.text_muted, 140),
                      r.rect.min.x + 4, m + 10);
            // A fresh flag for each row, so a click is tied to the index of the row that reported
            // it. The entry is changed later, in transfer_page, as this list is const here.
            bool clicked = false;
            in.scope([&](Ui& s) { transfer_state(s, th, tx, r.rect, t, clicked); });
            if (clicked) retry = i;
        }
    });
}

void transfer_page(app::App& app, Ui& ui, const Theme& th, const Texts& tx) {
    ui.set_spacing({12, 12});
    const float w = ui.available_width();
    // Leaves 88 between the panes, so a 44-wide button has 22 free on each side. At w = 900 each
    // pane is 406 wide. Below 488 the panes stay at 200 and the gap narrows instead.
    const float pane = std::max(std::floor((w - 64 - 24) / 2), 200.0f);
    // Reserves the height once; panes and buttons are then placed inside it by explicit
    // rectangles, and the transfer card follows below the band.
    const Rect band = ui.allocate({w, 300});
    Requests req;

    // With no session selected the first one is used. An index past the end, which includes index
    // 0 of an empty list, falls back to the default name.
    const std::size_t peer = app.selected_session.value_or(0);
    const std::string_view peer_name =
        peer < app.sessions.size() ? std::string_view(app.sessions[peer].peer_name) : kDefaultPeer;
    ui.child_rect(Rect::from_min_size(band.min, {pane, 300}), Layout::top_down(), [&](Ui& c) {
        file_pane(c, th, tx, tx[tx::kThisComputerPane], app.local_files_path, "local",
                  app.local_files, app.selected_local_file, req.select_local);
    });
    // Anchored to the band's right edge, so a fraction lost by the floor above goes into the gap
    // and not to the outer edge.
    ui.child_rect(Rect{{band.max.x - pane, band.min.y}, band.max}, Layout::top_down(), [&](Ui& c) {
        file_pane(c, th, tx, peer_name, app.remote_files_path, "remote", app.remote_files,
                  app.selected_remote_file, req.select_remote);
    });
    const float cx = band.center().x;
    // The centres are 52 apart, which leaves 8 between two buttons 44 high. Both write to the same
    // req.append, so one frame adds at most one transfer.
    direction_button(ui, th, {cx, band.min.y + 124}, tx[tx::kSendSelectedFile], Icon::AngleRight,
                     app.local_files, app.selected_local_file, req.append);
    direction_button(ui, th, {cx, band.min.y + 176}, tx[tx::kFetchSelectedFile], Icon::AngleLeft,
                     app.remote_files, app.selected_remote_file, req.append);

    transfer_list(ui, th, tx, app.transfers, req.retry);
    ui.add_space(6);

    // Without a click the earlier selection stays; nothing here clears it.
    if (req.select_local) app.selected_local_file = req.select_local;
    if (req.select_remote) app.selected_remote_file = req.select_remote;
    if (req.append) app.transfers.push_back(std::move(*req.append));
    // The append above adds at the end, so the index noted while drawing still names the same
    // entry. Assigning Queued also discards the old failure and its reason.
    if (req.retry && *req.retry < app.transfers.size())
        app.transfers[*req.retry].state = app::transfer::Queued{};
}

}  // namespace

// Converts one code point at a time with ICU's simple mapping, which gives one code point for
// each, so ß stays ß. The byte length can still change: "adı" takes 4 bytes and "ADI" 3, so the
// reserved size is only an estimate.
std::string upper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const auto cp = next_code_point(text, pos);
        // Bytes that do not decode are copied unchanged instead of being dropped. This relies on
        // next_code_point moving `pos` forward even when it returns nothing; otherwise the loop
        // would not end.
        if (!cp) {
            out.append(text.substr(at, pos - at));
            continue;
        }
        append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(*cp))));
    }
    return out;
}

float file_list_height(std::size_t rows) {
    // At most 180 high, cut to whole rows: a sliver of the next row reads as a stray mark.
    const float fit = std::floor((kMaxRows + kRowGap) / (kRowHeight + kRowGap));
    const float n = std::min(static_cast<float>(rows), fit);
    // Three rows give 3 * 32 + 2 * 2 = 100, and ten are cut to five, giving 168. Zero rows are
    // handled apart, because the formula would give -2.
    return n > 0 ? n * kRowHeight + (n - 1) * kRowGap : 0.0f;
}

std::string sending_label(const Texts& tx, float progress) {
    // std::clamp lets NaN through and lround has no defined result for it, so a value that is not
    // finite counts as 0. Others are held to 0..1 and rounded: 0.424 becomes %42, and 0.999
    // already reads %100.
    const float p = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    std::string s = "%";
    s += std::to_string(std::lround(static_cast<double>(p) * 100));
    s += " \xC2\xB7 ";
    s += tx[tx::kArmCarrying];
    return s;
}

void transfer_view(app::App& app, app::GuiPort&, Ui& ui, const Theme& th, double now) {
    const Texts& tx = texts_for(app.lang);
    // All three lists have to be empty. A single queued transfer is enough to show the page, with
    // both panes then empty.
    if (app.local_files.empty() && app.remote_files.empty() && app.transfers.empty()) {
        page_empty_state(ui, th, now, tx[tx::kFileTransferNotAvailable]);
        return;
    }
    scroll_vertical(ui, "transfer_page", [&](Ui& c) { transfer_page(app, c, th, tx); });
}

}  // namespace tavro::ui
