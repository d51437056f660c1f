// The Chat page's message list: layout of rows from measured lines, the cache of sizes,
// and the painting of the rows in view.
#include "ui/pages/chat_messages.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"

namespace tavro::ui {

namespace {

// Turns chat lines into stacked rows and paints those in view. ChatListCache::update recognises
// known lines by fingerprint, measures the others and hands each line with its size to
// ChatLayout::append, which decides on markers, day rows and grouping. chat_message_list then
// reserves the whole height, finds the first visible row by binary search and lays out text again
// for the painted rows. Measuring and painting must agree on font, wrap width and paddings, or
// text would not fit its bubble. One cache serves the GUI thread and holds one list at a time, so
// switching conversations measures again.
constexpr float kMarkerHeight = 24, kDayHeight = 22, kTypingHeight = 22;
constexpr float kNameHeight = 18;  // above a peer's line that opens a group
// kSpacing goes above marker, day and typing rows, kJoinedGap above a bubble that continues a
// group, and kGroupGap above one that opens a group.
constexpr float kSpacing = 8, kJoinedGap = 2, kGroupGap = 10;
constexpr Rgba kOutFill = rgb(0xFF7A59);
constexpr std::string_view kTypingName = "Nermo";  // the preview's sample peer

constexpr FontId kBodyFont = {FontFamily::Proportional, 14.0f};

// C++ division rounds toward zero, which would put times before 1970 on the wrong day: -1 / 86400
// is 0, but the floor is -1. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::optional<std::int64_t> parse_signed(std::string_view s) {
    // A leading '+' or '-', then digits only, within 32 bits (as the labels are small).
    std::int32_t v = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes a '-' but no '+', so the plus is skipped by hand, and a second sign after
    // it is refused, or "+-5" would pass as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '-' || *first == '+')) return std::nullopt;
    }
    const auto r = std::from_chars(first, last, v);
    // Refuses an empty string, a lone sign, trailing characters and values that overflow.
    if (r.ec != std::errc() || r.ptr != last || first == last) return std::nullopt;
    return v;
}

// FNV-1a over what a line shows: a line that changed is a new line.
std::uint64_t fingerprint(const app::ChatLine& l) {
    // The fields mixed below are those that append and paint_bubble read. A field they come to use
    // must be added, or a change in it would leave old rows standing.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(l.text.data(), l.text.size());
    // The zero byte marks where the text ends, so that text "ab" with clock "1" does not hash like
    // text "a" with clock "b1".
    mix("\0", 1);
    mix(l.clock.data(), l.clock.size());
    mix(&l.ts, sizeof l.ts);
    const unsigned char flags[2] = {static_cast<unsigned char>(l.out), l.status};
    mix(flags, 2);
    return h;
}

// Folds one more value into a key; the order of the calls counts.
std::uint64_t mix_key(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

}  // namespace

std::optional<std::int64_t> clock_minutes(std::string_view label) {
    const std::size_t colon = label.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto h = parse_signed(label.substr(0, colon));
    const auto m = parse_signed(label.substr(colon + 1));
    if (!h || !m) return std::nullopt;
    // Not limited to a real time of day: "25:70" gives 1570. Both parts fit 32 bits, so the 64-bit
    // sum cannot overflow.
    return *h * 60 + *m;
}

std::int64_t chat_day(std::int64_t ts) {
    // floor((ts + 10800) / 86400) without overflowing near the ends of the range.
    const std::int64_t day = floor_div(ts, 86400);
    // The second of the day, 0 to 86399 even for a negative ts, so adding three hours carries one
    // day at most. For ts 75600, 75600 + 10800 reaches 86400 and day 0 becomes 1.
    const std::int64_t rest = (ts % 86400 + 86400) % 86400;
    return day + (rest + 10800 >= 86400 ? 1 : 0);
}

std::string day_label(std::int64_t day) {
    // Days to a civil date, after H. Hinnant's algorithm.
    const std::int64_t z = day + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next civil year; the line below adds it.
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d.%02d.", static_cast<int>(d), static_cast<int>(m));
    return buf + std::to_string(y);
}

std::string chat_peer_label(std::string_view name) {
    const std::string_view t = trim_unicode_space(name);
    const bool id = t.size() == 9 &&
                    std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    return id ? group_digits(t, 9, U' ') : std::string(t);
}

void ChatLayout::push(ChatRow row, float gap) {
    // The first row starts at 0 whatever its gap. A marker then fills 0 to 24, a day row after it
    // 32 to 54, and a bubble opening a group starts at 64.
    row.top = rows_.empty() ? 0 : bottom_ + gap;
    bottom_ = row.top + row.height;
    rows_.push_back(row);
}

void ChatLayout::append(const app::ChatLine& line, Vec2 text_size) {
    // Counts lines since the last clear, so it indexes the caller's vector only if lines are
    // appended in order from its first one.
    const std::size_t index = lines_++;
    if (!marker_ && line.status == 0) {
        push({ChatRow::Kind::Marker, 0, kMarkerHeight}, kSpacing);
        marker_ = true;
        prev_ = false;  // the marker opens a new group
    }
    bool separated = false;
    // A ts of 0 means no date: such a line gets no separator and leaves the last day as it was.
    if (line.ts != 0) {
        const std::int64_t day = chat_day(line.ts);
        // Any other day separates, an earlier one too.
        if (!last_day_ || *last_day_ != day) {
            ChatRow sep{ChatRow::Kind::Day, 0, kDayHeight};
            sep.day = day;
            push(sep, kSpacing);
            separated = true;
        }
        last_day_ = day;
    }
    const std::optional<std::int64_t> minutes = clock_minutes(line.clock);
    bool joined = false;
    if (!separated && prev_ && prev_out_ == line.out && minutes && prev_minutes_) {
        // Minutes since the previous line, wrapped at midnight: from 23:59 to 00:00 is -1439,
        // which becomes 1 and joins. One minute backwards becomes 1439 and does not.
        const std::int64_t d = ((*minutes - *prev_minutes_) % 1440 + 1440) % 1440;
        joined = d <= 1;
    }
    ChatRow row;
    row.kind = ChatRow::Kind::Bubble;
    row.line = index;
    row.text = text_size;
    row.joined = joined;
    row.named = !line.out && !joined;
    // 22 is the padding above and below the text, 16 the strip for the clock. A text 17 high takes
    // 55, or 73 with the name. paint_bubble places its parts by the same numbers.
    row.height = text_size.y + 22 + 16 + (row.named ? kNameHeight : 0);
    push(row, joined ? kJoinedGap : kGroupGap);
    prev_ = true;
    prev_out_ = line.out;
    // Stored even when the clock did not parse, which keeps the next line from joining. Comparing
    // with the previous line lets a group run on for many minutes in small steps.
    prev_minutes_ = minutes;
}

// Tries the cheapest way first: append, then drop from the front, then measure everything. The
// returned layout is the cache's own and changes with the next call.
const ChatLayout& ChatListCache::update(const std::vector<app::ChatLine>& lines, std::uint64_t key,
                                        const Measure& measure) {
    const std::size_t n = lines.size();
    // `from` must equal the number of entries already held, as prints, sizes and layout grow in
    // step.
    auto measure_from = [&](std::size_t from) {
        for (std::size_t i = from; i < n; ++i) {
            prints_.push_back(fingerprint(lines[i]));
            sizes_.push_back(measure(lines[i].text));
            ++measured_;
            layout_.append(lines[i], sizes_.back());
        }
    };
    if (key_ && *key_ == key) {
        // Comparing the first and last known lines is enough only while lines between them are not
        // edited in place.
        const std::size_t had = prints_.size();
        // Only appended since the last frame.
        if (n >= had && (had == 0 || (fingerprint(lines[0]) == prints_[0] &&
                                      fingerprint(lines[had - 1]) == prints_[had - 1]))) {
            measure_from(had);
            return layout_;
        }
        // The oldest lines dropped (and perhaps new ones appended): keep the sizes of the
        // lines that stayed.
        if (n > 0 && had > 1) {
            const std::uint64_t first = fingerprint(lines[0]);
            // Looks for the number d of dropped lines. With A B C D E known and C D E F given, d =
            // 2 fits: C is now first, three kept lines fit into four, and E is where the last
            // known line should be. Only F is then measured.
            for (std::size_t d = 1; d < had; ++d) {
                if (prints_[d] != first || had - d > n) continue;
                if (fingerprint(lines[had - 1 - d]) != prints_[had - 1]) continue;
                prints_.erase(prints_.begin(), prints_.begin() + static_cast<std::ptrdiff_t>(d));
                sizes_.erase(sizes_.begin(), sizes_.begin() + static_cast<std::ptrdiff_t>(d));
                // Rows are built anew from the kept sizes, since the tops, the first day row, the
                // marker and the grouping all depend on what came before.
                layout_.clear();
                for (std::size_t i = 0; i < sizes_.size(); ++i) layout_.append(lines[i], sizes_[i]);
                measure_from(sizes_.size());
                return layout_;
            }
        }
    }
    key_ = key;
    prints_.clear();
    sizes_.clear();
    layout_.clear();
    measure_from(0);
    return layout_;
}

ChatListCache& chat_list_cache() {
    static ChatListCache cache;  // GUI thread only
    return cache;
}

namespace {

// Where the list lies this frame; row tops are relative to `top`. bubble_max includes the side
// paddings, so text wraps at 28 less.
struct ListGeometry {
    float left = 0, top = 0, width = 0, bubble_max = 0;
};

void paint_marker(const Painter& p, Fonts& fonts, const Theme& th, const Texts& tx,
                  const Rect& row) {
    draw_text_centered(p, fonts, row.center().x, row.center().y, tx[tx::kSessionStarted],
                       proportional(12), th.text_muted);
}

void paint_day(const Painter& p, Fonts& fonts, const Theme& th, const Rect& row, std::int64_t day) {
    const Galley g = layout_rows(fonts, day_label(day), proportional(11.5f), th.text_muted);
    const Vec2 s = g.size();
    const float cx = row.center().x, cy = row.center().y;
    p.text({cx - s.x * 0.5f, cy - s.y * 0.5f}, g);
    const Stroke line{1.0f, at_alpha(th.border, 200)};
    const float text_left = cx - s.x * 0.5f, text_right = cx + s.x * 0.5f;
    // Each rule is drawn only if some length remains between the row's edge and the label, so a
    // narrow list shows the date alone.
    if (text_left - 10 > row.min.x + 6) p.line({row.min.x + 6, cy}, {text_left - 10, cy}, line);
    if (row.max.x - 6 > text_right + 10) p.line({text_right + 10, cy}, {row.max.x - 6, cy}, line);
}

void paint_bubble(const Painter& p, Fonts& fonts, const Theme& th, const ListGeometry& geo,
                  const ChatRow& row, const app::ChatLine& line, std::string_view label) {
    const Rect r{{geo.left, geo.top + row.top},
                 {geo.left + geo.width, geo.top + row.top + row.height}};
    // Uses the size kept by the layout: 14 of padding on each side, 11 above and below.
    const Vec2 size{row.text.x + 28, row.text.y + 22};
    const float top = r.min.y + (row.named ? kNameHeight : 0);
    const float left = line.out ? r.max.x - 6 - size.x : r.min.x + 6;
    const Rect bubble = Rect::from_min_size({left, top}, size);
    if (row.named) {
        const Galley name =
            layout_one_line(fonts, label, semibold(12), th.text_muted, geo.bubble_max);
        p.text({bubble.min.x + 4, r.min.y + 7 - name.size().y * 0.5f}, name);
    }
    if (line.out)
        p.rect_fill(bubble, Rounding::same(14), kOutFill);
    else
        p.rect(bubble, Rounding::same(14), th.raised, {1.0f, th.border}, StrokeKind::Inside);
    // Laid out again because the cache keeps only sizes. Font and width must match the measuring
    // call; the colour may differ.
    const Galley text = layout_wrapped(fonts, line.text, kBodyFont,
                                       line.out ? th.on_primary : th.text, geo.bubble_max - 28);
    p.text({bubble.min.x + 14, bubble.min.y + 11}, text);
    const Galley clock = layout_one_line(fonts, line.clock, proportional(11), th.text_muted, 80);
    // Centred 8 below the bubble, in the middle of the 16 points that append reserved for it.
    const float cy = bubble.max.y + 8 - clock.size().y * 0.5f;
    p.text({line.out ? bubble.max.x - clock.width() : bubble.min.x, cy}, clock);
}

void paint_typing(Ui& ui, const Painter& p, const Theme& th, const Texts& tx, const Rect& row,
                  double now) {
    std::string text(kTypingName);
    text += ' ';
    text += tx[tx::kIsTyping];
    const Galley g = layout_one_line(ui.tk().fonts, text, proportional(12.5f), th.text_muted, 260);
    const float cy = row.center().y;
    p.text({row.min.x + 4, cy - g.size().y * 0.5f}, g);
    for (int i = 0; i < 3; ++i) {
        std::uint8_t alpha = 150;
        if (!th.reduce_motion) {
            // The sine runs from 0 to 1, so alpha swings between 80 and 220, each dot half a
            // radian ahead of the one before. Reduced motion keeps a steady 150.
            const double wave = 0.5 + 0.5 * std::sin(3.0 * now + 0.5 * i);
            alpha = static_cast<std::uint8_t>(std::clamp(wave * 140 + 80, 0.0, 255.0));
        }
        p.disc({row.min.x + 12 + g.width() + 8.0f * static_cast<float>(i), cy + 2}, 2.4f,
               at_alpha(th.text_muted, alpha));
    }
    if (!th.reduce_motion) ui.tk().request_repaint_after(0.06);
}

}  // namespace

void chat_message_list(Ui& ui, const Theme& th, const Texts& tx, const ChatListInput& in,
                       double now) {
    static const std::vector<app::ChatLine> kNone;
    const std::vector<app::ChatLine>& lines = in.lines ? *in.lines : kNone;
    // The source in the id gives each conversation a scroll position of its own.
    const std::string id = "chat_messages_" + std::to_string(in.source);
    scroll_vertical(ui, id, [&](Ui& c) {
        Toolkit& tk = c.tk();
        Fonts& fonts = tk.fonts;
        ListGeometry geo;
        geo.width = c.available_width();
        // 72% of the width but at least 160: a list 600 wide allows 432 and wraps text at 404.
        geo.bubble_max = std::max(0.72f * geo.width, 160.0f);
        const float wrap = geo.bubble_max - 28;

        ImFont* body = fonts.get(kBodyFont);
        // Everything that can change a size without changing a line goes into the key, as raw
        // bits: wrap width, font object and pixel scale. The source keeps one conversation's sizes
        // from serving another.
        std::uint64_t key = mix_key(in.source, std::bit_cast<std::uint32_t>(wrap));
        key = mix_key(key, reinterpret_cast<std::uintptr_t>(body));
        key = mix_key(key, std::bit_cast<std::uint32_t>(tk.pixels_per_point()));
        ChatListCache& cache = chat_list_cache();
        // The reference stays good after the invalidate below, which drops only the key and so
        // makes the next frame measure afresh.
        const ChatLayout& layout = cache.update(lines, key, [&](std::string_view text) {
            return layout_wrapped(fonts, text, kBodyFont, th.text, wrap).size();
        });
        // A size asked for the first time is measured with a neighbour until it is baked.
        if (fonts.needs_build(tk.pixels_per_point())) cache.invalidate();

        float total = layout.height();
        std::optional<float> marker_top, typing_top;
        // With no line of this session yet, the marker stands after the history. It is placed per
        // frame and kept out of the cached layout, where append will put it before the first such
        // line.
        if (!layout.marker_placed()) {
            marker_top = layout.rows().empty() ? 0.0f : total + kSpacing;
            total = *marker_top + kMarkerHeight;
        }
        if (in.typing) {
            typing_top = total > 0 ? total + kSpacing : 0.0f;
            total = *typing_top + kTypingHeight;
        }
        // Reserves the full height, unpainted rows included, so that the scroll range is right.
        const Rect all = c.allocate({geo.width, total});
        geo.left = all.min.x;
        geo.top = all.min.y;

        const float scroll = ImGui::GetScrollY();
        const float view_h = ImGui::GetWindowHeight();
        const float vis_top = scroll, vis_bottom = scroll + view_h;
        const Painter p = c.painter();
        const std::string label = chat_peer_label(in.peer_name);
        const auto& rows = layout.rows();
        // Row bottoms only increase, which the binary search needs. It finds the first row not
        // wholly above the view.
        auto it = std::lower_bound(rows.begin(), rows.end(), vis_top,
                                   [](const ChatRow& r, float y) { return r.top + r.height < y; });
        for (; it != rows.end() && it->top <= vis_bottom; ++it) {
            const Rect r{{geo.left, geo.top + it->top},
                         {geo.left + geo.width, geo.top + it->top + it->height}};
            switch (it->kind) {
                case ChatRow::Kind::Marker:
                    paint_marker(p, fonts, th, tx, r);
                    break;
                case ChatRow::Kind::Day:
                    paint_day(p, fonts, th, r, it->day);
                    break;
                case ChatRow::Kind::Bubble:
                    paint_bubble(p, fonts, th, geo, *it, lines[it->line], label);
                    break;
            }
        }
        if (marker_top)
            paint_marker(
                p, fonts, th, tx,
                Rect::from_min_size({geo.left, geo.top + *marker_top}, {geo.width, kMarkerHeight}));
        if (typing_top)
            paint_typing(
                c, p, th, tx,
                Rect::from_min_size({geo.left, geo.top + *typing_top}, {geo.width, kTypingHeight}),
                now);

        // Stay at the end while the list is scrolled to it (and when it first shows).
        const float target = std::max(total - view_h, 0.0f);
        // The scroll maximum still comes from the content of the frame before, so being within a
        // point of it means the list was at its end. In a view of 500, growth from 900 to 965
        // moves the scroll from 400 to 465, while a reader at 300 stays put.
        if (scroll >= ImGui::GetScrollMaxY() - 1.0f && std::abs(target - scroll) > 0.5f) {
            ImGui::SetScrollY(target);
            tk.request_repaint();
        }
    });
}

}  // namespace tavro::ui
