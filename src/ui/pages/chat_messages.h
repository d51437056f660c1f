#pragma once
// The message list of the Chat page: bubbles grouped by side and minute, day separators,
// the "Session started" marker and the preview's typing row. The list is laid out in two
// steps so a long history stays cheap: every line's text is measured once and kept with a
// fingerprint of the line (lines are only ever appended, or dropped from the front when a
// slot keeps its newest ones), the rows' places follow from those sizes, and each frame
// only the rows in view are laid out as text and painted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

// "hh:mm" as minutes of the day: split at the first colon, each side a signed decimal
// integer (hours x 60 + minutes); nothing when a side does not parse.
std::optional<std::int64_t> clock_minutes(std::string_view label);
// The day of a Unix time at UTC+3: floor((ts + 10800) / 86400).
std::int64_t chat_day(std::int64_t ts);
// "dd.mm.yyyy" of a day counted from 1970-01-01 (proleptic Gregorian).
std::string day_label(std::int64_t day);
// The peer's name as the list labels it: trimmed, and grouped as an ID when it is exactly
// nine ASCII digits.
std::string chat_peer_label(std::string_view name);

struct ChatRow {
    enum class Kind : std::uint8_t { Marker, Day, Bubble };
    Kind kind = Kind::Bubble;
    float top = 0, height = 0;  // from the list's top
    std::size_t line = 0;       // Bubble: index of its line
    std::int64_t day = 0;       // Day: the day it announces
    Vec2 text{0, 0};            // Bubble: size of the laid-out text
    bool joined = false;        // Bubble: continues the previous line's group
    bool named = false;         // Bubble: a peer's line opening a group, its name above
};

// The rows of a list, built line by line, so lines appended later continue where the
// last one left off.
class ChatLayout {
  public:
    void clear() { *this = ChatLayout(); }
    void append(const app::ChatLine& line, Vec2 text_size);
    const std::vector<ChatRow>& rows() const { return rows_; }
    // Bottom of the last row.
    float height() const { return bottom_; }
    // A line of this session (status 0) has had the marker placed before it.
    bool marker_placed() const { return marker_; }
    std::size_t lines() const { return lines_; }

  private:
    void push(ChatRow row, float gap);
    std::vector<ChatRow> rows_;
    float bottom_ = 0;
    std::size_t lines_ = 0;
    bool marker_ = false;
    std::optional<std::int64_t> last_day_;
    bool prev_ = false;  // a line before this one that a group can continue
    bool prev_out_ = false;
    std::optional<std::int64_t> prev_minutes_;
};

// Text sizes of the lines and the layout made from them, kept between frames for one
// list. `update` measures only lines it has not seen.
class ChatListCache {
  public:
    using Measure = std::function<Vec2(std::string_view text)>;
    // `key` names everything the sizes depend on besides the lines (wrap width, font).
    const ChatLayout& update(const std::vector<app::ChatLine>& lines, std::uint64_t key,
                             const Measure& measure);
    // Forget the sizes (a font that was not baked yet measured them).
    void invalidate() { key_.reset(); }
    // Lines measured since the cache was made (tests and the benchmark read it).
    std::uint64_t measured() const { return measured_; }

  private:
    std::optional<std::uint64_t> key_;
    std::vector<std::uint64_t> prints_;
    std::vector<Vec2> sizes_;
    ChatLayout layout_;
    std::uint64_t measured_ = 0;
};

struct ChatListInput {
    const std::vector<app::ChatLine>* lines = nullptr;
    std::string_view peer_name;  // the shown chat's name, as stored
    std::uint64_t source = 0;    // which conversation: keeps each one's scroll and sizes
    bool typing = false;         // preview: the sample peer is typing
};

// Draws the list into the room left in `ui` inside a scroll area of its own that stays at
// the bottom while it is scrolled to the end.
void chat_message_list(Ui& ui, const Theme& th, const Texts& tx, const ChatListInput& in,
                       double now);

// The cache behind chat_message_list on this (the GUI) thread.
ChatListCache& chat_list_cache();

}  // namespace tavro::ui
