// The system clipboard as the Home page's cards use it, which the GUI host hands the
// toolkit (SDL's in the program, the toolkit's own in headless frames).
#include <imgui.h>

#include "ui/pages/home_parts.h"
#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

void write_clipboard_text(const std::string& text) {
    if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text.c_str());
}

std::string read_clipboard_text() {
    if (!ImGui::GetCurrentContext()) return {};
    const char* t = ImGui::GetClipboardText();
    return t ? normalize_paste(t) : std::string();
}

}  // namespace tavro::ui
