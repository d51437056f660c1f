// Queries over one frame's events.
#include "ui/toolkit/input.h"

namespace tavro::ui {

bool FrameInput::key_pressed(Key k) const {
    for (const InputEvent& e : events)
        if (const auto* ke = std::get_if<KeyEvent>(&e))
            if (ke->pressed && (ke->key == k || ke->physical == k)) return true;
    return false;
}

// A CR is dropped only when an LF follows it, so "a\r\nb" becomes "a\nb", while a lone CR, or one
// that ends the text, stays as it is.
std::string normalize_paste(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

}  // namespace tavro::ui
