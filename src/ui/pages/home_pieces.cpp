// Small pieces the Home page's cards share: the note with an icon and the system
// clipboard, which the GUI host hands the toolkit (SDL's in the program, the toolkit's
// own in headless frames).
#include <imgui.h>

#include "ui/icons.h"
#include "ui/pages/home_parts.h"
#include "ui/text_layout.h"

namespace tavro::ui {

void home_icon_note(Ui& ui, const Theme& th, std::uint8_t icon, Rgba color,
                    std::string_view label) {
    const float w = ui.available_width();
    const Galley g =
        layout_wrapped(ui.tk().fonts, label, proportional(13), th.text, std::max(w - 56, 100.0f));
    const Rect r = ui.allocate({w, std::max(g.size().y + 22, 40.0f)});
    const Painter p = ui.painter();
    p.rect(r, Rounding::same(10), th.surface, {1.0f, th.border});
    paint_line_icon(icon, p, r.min.x + 22, r.center().y, 18, color);
    p.text({r.min.x + 42, r.center().y - g.size().y * 0.5f}, g);
}

void write_clipboard_text(const std::string& text) {
    if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text.c_str());
}

std::string read_clipboard_text() {
    if (!ImGui::GetCurrentContext()) return {};
    const char* t = ImGui::GetClipboardText();
    return t ? normalize_paste(t) : std::string();
}

}  // namespace tavro::ui
