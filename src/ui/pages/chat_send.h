#pragma once
// Sending from the Chat page: what the input holds once trimmed, whether it may be sent,
// and the send itself (to the peer, the store and the slot, or to the preview chat).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.h"

namespace tavro::ui {

// The network thread sends chat texts of at most this many bytes and drops longer ones
// without a word, so the page never shows such a text as sent.
inline constexpr std::size_t kMaxChatSend = 4096;

struct ChatInput {
    std::string_view text;  // trimmed of white space at both ends
    std::size_t bytes = 0;
    bool sendable = false;  // not empty and not too long
    bool too_long = false;
};

ChatInput chat_input_state(std::string_view input);

// Sends the trimmed `app.chat_input` and empties it. With a link it goes to the session
// `sid` (the network thread, the stored history, the slot's lines); in preview it is added
// to the sample chat. Nothing happens, and the input stays, when it is not sendable.
bool send_chat(app::App& app, std::optional<std::uint32_t> sid);

}  // namespace tavro::ui
