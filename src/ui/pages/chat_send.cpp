// The send step of the Chat page.
#include "ui/pages/chat_send.h"

#include <string>

#include "common/text.h"

namespace tavro::ui {

// Trims and measures the typed text, then sends it: chat_input_state returns a view into the
// caller's string, and send_chat copies that view before clearing the field, then sends, stores
// and shows the message, or in preview only shows it.
ChatInput chat_input_state(std::string_view input) {
    ChatInput in;
    in.text = trim_unicode_space(input);
    in.bytes = in.text.size();
    in.too_long = in.bytes > kMaxChatSend;
    in.sendable = !in.text.empty() && !in.too_long;
    return in;
}

bool send_chat(app::App& app, std::optional<std::uint32_t> sid) {
    const ChatInput in = chat_input_state(app.chat_input);
    // A refused message stays in the field.
    if (!in.sendable || (app.net && !sid)) return false;
    std::string text(in.text);
    app.chat_input.clear();
    if (app.net) {
        app::send_net_cmd(app, cmd::Chat{.text = text, .sid = *sid});
        app::store_chat_message(app, *sid, true, text);
        // Comes last because it moves the text away.
        app::push_chat_line(*app.net, *sid, app::chat_line_now(app, std::move(text), true));
        return true;
    }
    app::ChatLine line = app::chat_line_now(app, std::move(text), true);
    line.ts = 0;  // the sample chat has no dates
    app.chat_lines.push_back(std::move(line));
    return true;
}

}  // namespace tavro::ui
