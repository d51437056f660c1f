// Chat lines of the two session slots, their sealed storage for the sessions this
// computer opened, the history load at a session start, and the one-line shortening of
// texts for the notification popup.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/app.h"
#include "common/crypto.h"
#include "common/text.h"
#include "core/fatal.h"

namespace tavro::app {

// Taken from the app's clock service. A time before the epoch becomes 0, so the unsigned cast in
// store_chat_message cannot turn it into a huge number.
std::int64_t unix_now(const App& app) {
    const auto d = app.services.clock->wall().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return secs < 0 ? 0 : secs;
}

std::string chat_clock(std::int64_t t) {
    // Shifts by a fixed three hours, whatever the system's time zone: t = 0 shows 03:00 and t =
    // 75600 wraps to 00:00.
    std::int64_t d = (t + 10800) % 86400;
    // The remainder of a negative number is negative in C++: t = -10801 gives -1, which becomes
    // 86399 and shows 23:59.
    if (d < 0) d += 86400;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(d / 3600),
                  static_cast<int>((d / 60) % 60));
    return buf;
}

ChatLine chat_line_now(const App& app, std::string text, bool out) {
    const std::int64_t ts = unix_now(app);
    // The final 0 marks a line of the running session; history_lines puts 1 there for lines read
    // back from the store.
    return ChatLine{std::move(text), chat_clock(ts), ts, out, 0};
}

void push_chat_line(NetLink& link, std::uint32_t sid, ChatLine line) {
    ChatSession* slot = nullptr;
    if (link.view_slot && link.view_slot->sid == sid)
        slot = &*link.view_slot;
    else if (link.host_slot && link.host_slot->sid == sid)
        slot = &*link.host_slot;
    // A line for a session that sits in neither slot is dropped.
    if (!slot) return;
    slot->lines.push_back(std::move(line));
    // A peer may send 4 KB lines without end; older ones stay in the store only.
    if (slot->lines.size() > kChatLinesKept)
        slot->lines.erase(
            slot->lines.begin(),
            slot->lines.begin() + static_cast<std::ptrdiff_t>(slot->lines.size() - kChatLinesKept));
}

std::string computer_name() {
    // A name that is set but blank or not text falls back, as a missing one does.
    auto usable = [](std::string_view v) -> std::optional<std::string> {
        if (!is_valid_utf8(v) || trim_unicode_space(v).empty()) return std::nullopt;
        return std::string(trim_unicode_space(v));
    };
    // A variable that is set but unusable ends in the fixed name at once; the host name is asked
    // only when the variable is missing.
    if (const char* env = std::getenv("COMPUTERNAME")) return usable(env).value_or("Tavro");
    char host[256] = {};
    // The last byte is withheld from gethostname and stays zero, so a truncated name is still
    // terminated.
    if (::gethostname(host, sizeof host - 1) == 0)
        if (auto name = usable(host)) return *name;
    return "Tavro";
}

void store_chat_message(App& app, std::uint32_t sid, bool out, std::string_view text) {
    // Only the view slot's session is stored, and only while history is on. The line on screen is
    // separate and goes through push_chat_line.
    if (!app.chat_history || !app.net || !app.net->view_slot || app.net->view_slot->sid != sid)
        return;
    const ChatSession& slot = *app.net->view_slot;
    ChatRec rec;
    std::uint8_t id[8];
    if (!os_random(id)) fatal_stop("os rng: no random bytes for a chat message id");
    static const char* hex = "0123456789abcdef";
    // Eight random bytes become 16 hex digits, high half first: 0x3F adds "3f".
    for (std::uint8_t b : id) {
        rec.mid += hex[b >> 4];
        rec.mid += hex[b & 15];
    }
    rec.out = out;
    rec.text = std::string(text);
    // Stored in milliseconds; history_lines turns them back into seconds.
    rec.ts = static_cast<std::uint64_t>(unix_now(app)) * 1000;
    rec.from = out ? computer_name() : slot.peer_name;
    store_send(*app.store, store_cmd::AppendChat{slot.peer_id, std::move(rec)});
}

namespace {

std::vector<ChatLine> history_lines(std::vector<ChatRec> recs) {
    std::vector<ChatLine> lines;
    lines.reserve(recs.size());
    for (ChatRec& rec : recs) {
        // Milliseconds to seconds, toward minus infinity.
        const std::int64_t ms = static_cast<std::int64_t>(rec.ts);
        // Plain division would round negatives toward zero. Here -1 gives -(1000 / 1000) = -1 and
        // -1001 gives -(2000 / 1000) = -2.
        const std::int64_t ts = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        lines.push_back(ChatLine{std::move(rec.text), chat_clock(ts), ts, rec.out, 1});
    }
    return lines;
}

}  // namespace

// Returns without waiting. The only sender travels inside the command, so if that is dropped
// unanswered the receiver reports a disconnect instead of staying pending.
Receiver<std::vector<ChatRec>> request_chat_history(App& app, std::uint32_t peer_id) {
    auto [tx, rx] = make_channel<std::vector<ChatRec>>();
    store_send(*app.store, store_cmd::LoadChat{peer_id, kChatHistoryLines, std::move(tx)});
    // rx is a structured binding, which a plain return would try to copy, so the move is spelled
    // out.
    return std::move(rx);
}

void take_chat_history(App& app) {
    if (!app.net || !app.net->view_slot || !app.net->view_slot->history) return;
    ChatSession& slot = *app.net->view_slot;
    RecvStatus status = RecvStatus::Ok;
    std::optional<std::vector<ChatRec>> recs = slot.history->try_recv(&status);
    if (!recs) {
        // Any other status means the answer is still on its way; the receiver stays in the slot
        // and the next call polls again.
        if (status == RecvStatus::Disconnected) slot.history.reset();  // no writer: none comes
        return;
    }
    slot.history.reset();
    std::vector<ChatLine> lines = history_lines(std::move(*recs));
    // Lines that arrived while the history was loading go after the stored ones. Trimming then
    // takes from the front, so the oldest stored lines are lost first.
    lines.insert(lines.end(), std::make_move_iterator(slot.lines.begin()),
                 std::make_move_iterator(slot.lines.end()));
    if (lines.size() > kChatLinesKept)
        lines.erase(lines.begin(),
                    lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kChatLinesKept));
    slot.lines = std::move(lines);
}

std::vector<ChatLine> load_chat_history(App& app, std::uint32_t peer_id) {
    auto rx = request_chat_history(app, peer_id);
    // Blocks the caller for up to kFlushTimeout, unlike take_chat_history. A timeout gives the
    // same empty list as a peer without history.
    auto recs = rx.recv_until(std::chrono::steady_clock::now() + kFlushTimeout);
    return recs ? history_lines(std::move(*recs)) : std::vector<ChatLine>();
}

namespace {

// Control characters, zero-width and direction marks, and the byte order mark. Tab is spared so
// that clean_line can treat it as white space.
bool removed_in_compact(char32_t c) {
    return (c < 0x20 && c != 0x09) || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// One line cleaned: the removed characters dropped, white-space runs as single spaces,
// nothing at either end.
std::string clean_line(std::string_view line) {
    std::string out;
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < line.size()) {
        auto cp = next_code_point(line, pos);
        if (!cp) continue;  // malformed bytes carry no text
        // Tested before white space, so a vertical tab vanishes without separating the words
        // around it.
        if (removed_in_compact(*cp)) continue;
        if (is_unicode_space(*cp)) {
            // The space is written only once another character follows, which drops trailing runs;
            // an empty out drops leading ones. " a \t b " becomes "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        append_utf8(out, *cp);
    }
    return out;
}

}  // namespace

// Works on the first line that still has text after cleaning. The limit counts code points, not
// bytes, and includes the ellipsis: "hello world" with limit 7 is cut to "hello ", trimmed, and
// returned as "hello…".
std::string compact_text(std::string_view text, std::size_t limit) {
    std::string result;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        result = clean_line(text.substr(start, end - start));
        // Stops at the first line with text or at the end of the input. The "\r\n" pair yields an
        // empty line between its two characters, which is skipped like any blank one.
        if (!result.empty() || end == text.size()) break;
        start = end + 1;
    }
    // Count scalar values; cut at n - 1 of them, trim, then the ellipsis.
    std::size_t count = 0, pos = 0, cut = 0;
    while (pos < result.size()) {
        // Remembers the byte offset where code point number limit - 1 starts, so the cut never
        // splits a character. With limit 0 the subtraction wraps, but the result is then empty
        // anyway.
        if (count == limit - 1 || limit == 0) cut = pos;
        next_code_point(result, pos);
        ++count;
    }
    if (count <= limit) return result;
    std::string head = result.substr(0, cut);
    while (!head.empty()) {
        std::size_t p = head.size();
        // Step back one code point.
        do {
            --p;
        } while (p > 0 && (static_cast<unsigned char>(head[p]) & 0xC0) == 0x80);
        // Decodes through a copy because next_code_point advances its position, while p must stay
        // at the character's first byte for the erase.
        std::size_t q = p;
        auto cp = next_code_point(head, q);
        if (!cp || !is_unicode_space(*cp)) break;
        head.erase(p);
    }
    return limit == 0 ? std::string() : head + "\u2026";
}

}  // namespace tavro::app
