#pragma once
// Pasted text as the interface takes it: every CR LF pair turned into one LF, any other
// character kept. One helper for every paste path (clipboard, paste events).
#include <string>
#include <string_view>

namespace tavro::ui {

inline std::string paste_text(std::string_view clipboard) {
    std::string out;
    out.reserve(clipboard.size());
    for (std::size_t i = 0; i < clipboard.size(); ++i)
        if (!(clipboard[i] == '\r' && i + 1 < clipboard.size() && clipboard[i + 1] == '\n'))
            out += clipboard[i];
    return out;
}

}  // namespace tavro::ui
