// The Chat page: which conversation it shows, the header card, the session chips, the
// message list and the input row, and the sending of what was typed after them.
#include "ui/pages/chat.h"

#include <optional>
#include <string>

#include "app/texts.h"
#include "ui/art/icons.h"
#include "ui/pages/chat_messages.h"
#include "ui/pages/chat_send.h"
#include "ui/pages/empty_state.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace {

// Each frame picks one conversation, copies its names and borrows its lines, then draws header,
// chips, list and input row from that pick. A click on a session chip only writes app.chat_sid, so
// it shows from the next frame. Enter and the button only raise a flag while the row is drawn. The
// message goes out at the very end, because sending clears the input and appends to the lines that
// the page was drawn from.
constexpr std::string_view kPreviewPersona = "Nermo";
// The preview conversation's list keeps its own scroll and sizes.
constexpr std::uint64_t kPreviewSource = std::uint64_t{1} << 32;

// The conversation the page shows this frame.
struct ShownChat {
    std::optional<std::uint32_t> sid;  // real mode
    std::string title;
    std::string name;  // the peer's name as the list labels it
    // Borrowed from the app or from a session slot, so it is good only while that owner stays in
    // place; used within the frame.
    const std::vector<app::ChatLine>* lines = nullptr;
    // The sid in real mode. The preview's value, 2^32, is one above the largest 32-bit sid, so the
    // two cannot meet.
    std::uint64_t source = 0;
};

std::optional<ShownChat> choose_chat(const app::App& app) {
    if (app.net) {
        const app::NetLink& link = *app.net;
        const app::ChatSession* shown = nullptr;
        if (app.chat_sid) {
            if (link.view_slot && link.view_slot->sid == *app.chat_sid)
                shown = &*link.view_slot;
            else if (link.host_slot && link.host_slot->sid == *app.chat_sid)
                shown = &*link.host_slot;
        }
        // A chosen sid that matches neither slot, as after its session is gone, falls back here:
        // the view slot first, then the host slot.
        if (!shown)
            shown = link.view_slot ? &*link.view_slot : link.host_slot ? &*link.host_slot : nullptr;
        if (!shown) return std::nullopt;
        return ShownChat{shown->sid, shown->peer_name, shown->peer_name, &shown->lines, shown->sid};
    }
    // No selection counts as the first session. The bounds check covers both an empty list and an
    // index left over from a longer one.
    const std::size_t index = app.selected_session.value_or(0);
    if (index >= app.sessions.size()) return std::nullopt;
    const std::string& name = app.sessions[index].peer_name;
    std::string title = name;
    title += " \xC2\xB7 ";
    title += kPreviewPersona;
    return ShownChat{std::nullopt, std::move(title), name, &app.chat_lines, kPreviewSource};
}

void header_card(Ui& ui, const Theme& th, const Texts& tx, const std::string& title) {
    const float width = ui.available_width();
    frame(ui, card_style(th, 10, 12), [&](Ui& in) {
        in.set_min_size({width - 2 * 10, 0});  // as wide as the page
        in.horizontal_centered([&](Ui& row) {
            const Rect cell = row.allocate({22, 22});
            paint_line_icon(Icon::ChatBubble, row.painter(), cell.center().x, cell.center().y, 18,
                            th.text_muted);
            // The note keeps its room at the right; a long name ends in "…" before it.
            Fonts& fonts = row.tk().fonts;
            const float note_w = text_width(fonts, tx[tx::kInkedEncrypted], proportional(12));
            // Two spacings are kept free besides the note. With 400 points left, a note of 120 and
            // a spacing of 8, the title gets 400 - 120 - 16 = 264.
            const float room = row.available_width() - note_w - 2 * row.spacing().x;
            row.galley(layout_one_line(fonts, title, semibold(16), th.text, room));
            row.right_to_left(
                [&](Ui& end) { note_label(end, th.text_muted, tx[tx::kInkedEncrypted]); });
        });
    });
}

// Both slots must be filled, as they are dereferenced unchecked; chat_view tests this before the
// call.
void session_chips(Ui& ui, const Theme& th, app::App& app, std::uint32_t shown_sid) {
    const app::ChatSession& view = *app.net->view_slot;
    const app::ChatSession& host = *app.net->host_slot;
    ui.horizontal([&](Ui& row) {
        for (const app::ChatSession* s : {&view, &host}) {
            if (option_chip(row, th, s->peer_name, kNoIcon, s->sid == shown_sid, std::nullopt)
                    .clicked)
                app.chat_sid = s->sid;
        }
    });
}

}  // namespace

void chat_view(app::App& app, app::GuiPort&, Ui& ui, const Theme& th, double now) {
    const Texts& tx = texts_for(app.lang);
    const std::optional<ShownChat> shown = choose_chat(app);
    if (!shown) {
        page_empty_state(ui, th, now, tx[tx::kOpenSessionFirstToChat]);
        return;
    }
    header_card(ui, th, tx, shown->title);
    if (app.net && app.net->view_slot && app.net->host_slot) {
        ui.add_space(6);
        // The sid is set here: with a network, choose_chat returns a chat only together with its
        // sid.
        session_chips(ui, th, app, *shown->sid);
    }
    ui.add_space(8);

    // Taken before the field below edits the string. The text in it is a view of that string, so
    // only the counts and flags are used afterwards.
    const ChatInput input = chat_input_state(app.chat_input);
    std::string over_limit;
    if (input.too_long)
        over_limit = format_thousands(input.bytes) + " / " + format_thousands(kMaxChatSend);

    // Keeps 56 points below for the gap and the input row, but gives the list at least 120: 600
    // left makes 544, while 150 left makes 120 and not 94.
    const float list_h = std::max(ui.available_size().y - 46 - 10, 120.0f);
    const float width = ui.available_width();
    ui.child_sized({width, list_h}, Layout::top_down(), [&](Ui& area) {
        area.set_min_size({width, list_h});
        ChatListInput list;
        list.lines = shown->lines;
        list.peer_name = shown->name;
        list.source = shown->source;
        list.typing = app.typing && !app.net;
        chat_message_list(area, th, tx, list, now);
    });
    ui.add_space(8);

    bool send = false;
    ui.horizontal_centered([&](Ui& row) {
        // Too long to send: the count stands between the field and the disabled button.
        float chip_w = 0;
        if (!over_limit.empty())
            chip_w = text_width(row.tk().fonts, over_limit, semibold(11.5f)) + 18 + row.spacing().x;
        // The button gets 130 points and the count its own width. With 500 available and a count
        // of 96, the field is 274 wide.
        const float field_w = std::max(row.available_width() - 130 - chip_w, 120.0f);
        const Response field = text_field(row, th, app.chat_input, tx[tx::kWriteAMessage], kNoIcon,
                                          false, field_w, true);
        // Losing focus alone could be a click elsewhere, so Enter must come with it. Focus is then
        // asked back, so that the next message can be typed at once.
        if (field.lost_focus && row.tk().input().key_pressed(Key::Enter)) {
            send = true;
            row.tk().focus.request(field.id, false);
        }
        if (!over_limit.empty()) {
            // The spacing included in chip_w comes off again, since the row adds its own between
            // items.
            const Rect r = row.allocate({chip_w - row.spacing().x, 20});
            draw_status_chip(row.painter(), row.tk().fonts, r.min.x, r.center().y, over_limit,
                             th.danger, false, r.width() + 4);
        }
        if (app_button(row, th, tx[tx::kSend], Icon::Send, ButtonKind::Primary, input.sendable, 0,
                       38)
                .clicked)
            send = true;
    });
    // send_chat judges the text anew, so Enter cannot send what the disabled button would refuse.
    if (send) send_chat(app, shown->sid);
}

}  // namespace tavro::ui
