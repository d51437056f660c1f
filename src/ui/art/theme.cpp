// Theme tables and the style built from them.
#include "ui/art/theme.h"

namespace tavro::ui {

Theme make_theme(bool dark, bool reduce, TextureRef grad_dark, TextureRef grad_light) {
    Theme t;
    t.dark = dark;
    t.reduce_motion = reduce;
    t.bg_gradient = dark ? grad_dark : grad_light;
    // The accent group is the same day and night, so it is set once. The colours below differ, and
    // a new one has to be set in both branches.
    t.accent = t.accent_alt = t.primary = rgb(0xFF7A59);
    t.on_accent = t.on_primary = rgb(0x1A0E0A);
    t.primary_hover = rgb(0xFF9477);
    if (dark) {
        t.bg = rgb(0x0B1620);
        t.surface = rgb(0x12222F);
        t.raised = rgb(0x1A3040);
        t.border = rgb(0x24404F);
        t.text = rgb(0xEAF2F4);
        t.text_muted = rgb(0x8FA6B2);
        t.ok = rgb(0x39D353);
        t.warn = rgb(0xF2B441);
        t.danger = rgb(0xF0506E);
        t.violet = rgb(0x7C6BC4);
    } else {
        t.bg = rgb(0xEAF5F6);
        t.surface = rgb(0xFFFFFF);
        t.raised = rgb(0xDDECEF);
        t.border = rgb(0xC4DADF);
        t.text = rgb(0x0F2430);
        t.text_muted = rgb(0x4F6A76);
        t.ok = rgb(0x1E9E46);
        t.warn = rgb(0xB97A00);
        t.danger = rgb(0xC9304F);
        t.violet = rgb(0x5B4B8A);
    }
    return t;
}

Shadow theme_shadow(bool dark) {
    return {{0, 6}, 22, 0, at_alpha(kBlack, dark ? 110 : 34)};
}

Visuals theme_visuals(const Theme& t) {
    Visuals v;
    v.dark = t.dark;
    // The five states share stroke widths, text colour, rounding and an expansion of 0, so a
    // change of state recolours a widget without resizing it.
    auto state = [&t](Rgba fill, Rgba stroke) {
        WidgetVisual w;
        w.fill = w.weak_fill = fill;
        w.bg_stroke = {1.0f, stroke};
        w.fg_stroke = {1.0f, t.text};
        w.rounding = 8;
        w.expansion = 0;
        return w;
    };
    v.noninteractive = state(t.surface, t.border);
    v.inactive = state(t.raised, t.border);
    // Hover, open and active mix 8, 10 and 14 percent of the text colour into the raised fill. As
    // the text is light at night and dark by day, the same numbers brighten one theme and darken
    // the other.
    v.hovered =
        state(blend_color(t.raised, t.text, 0.08f), blend_color(t.border, t.text_muted, 0.4f));
    v.active = state(blend_color(t.raised, t.text, 0.14f), t.text_muted);
    v.open = state(blend_color(t.raised, t.text, 0.10f), t.border);
    v.selection_fill = at_alpha(t.accent, 70);
    v.selection_stroke = {1.5f, t.text_muted};
    v.hyperlink = t.text_muted;
    v.faint_bg = at_alpha(t.raised, 80);
    v.extreme_bg = t.bg;
    v.text_edit_bg = t.raised;
    v.warn_fg = t.warn;
    v.error_fg = t.danger;
    v.text_cursor = {1.5f, t.text_muted};
    v.window_rounding = 12;
    v.menu_rounding = 10;
    v.window_fill = t.surface;
    v.window_stroke = {1.0f, t.border};
    v.window_shadow = v.popup_shadow = theme_shadow(t.dark);
    v.panel_fill = t.bg;
    v.item_spacing = {8, 8};
    v.button_padding = {12, 6};
    v.interact_size = {28, 28};
    v.combo_height = 300;
    v.scroll_width = 8;
    v.thin_scroll_width = 5;
    v.text_edit_margin = {6, 6, 4, 4};
    return v;
}

namespace {
// Goes through ImGui's packed colour, the form its converter to floats accepts.
ImVec4 col(Rgba c) {
    return ImGui::ColorConvertU32ToFloat4(to_imgui(c));
}
}  // namespace

void apply_visuals(const Visuals& v, ImGuiStyle& s) {
    s.ItemSpacing = v.item_spacing;
    // ImGui's frame padding serves its own framed widgets, of which the program uses the
    // text edit alone; the toolkit's buttons take button_padding from the visuals.
    s.FramePadding = {v.text_edit_margin.left, v.text_edit_margin.top};
    s.ScrollbarSize = v.scroll_width;
    // The visuals keep a rounding per state while ImGui has one per kind of widget, so the resting
    // state's value stands for all. theme_visuals gives every state 8, so nothing is lost.
    s.FrameRounding = v.inactive.rounding;
    s.GrabRounding = v.inactive.rounding;
    s.TabRounding = v.inactive.rounding;
    s.ScrollbarRounding = v.inactive.rounding;
    s.FrameBorderSize = v.inactive.bg_stroke.width;
    s.WindowRounding = v.window_rounding;
    s.WindowBorderSize = v.window_stroke.width;
    s.PopupRounding = v.menu_rounding;
    s.PopupBorderSize = v.window_stroke.width;
    s.ChildRounding = 0;
    s.DisabledAlpha = v.disabled_factor;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = col(v.inactive.fg_stroke.color);
    // Disabled text takes the link colour, which theme_visuals sets to the muted text; changing
    // v.hyperlink therefore changes disabled text too.
    c[ImGuiCol_TextDisabled] = col(v.hyperlink);
    c[ImGuiCol_WindowBg] = col(v.window_fill);
    // Fully transparent, so child regions show the window's background behind them.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = col(v.window_fill);
    c[ImGuiCol_Border] = col(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = col(v.text_edit_bg);
    c[ImGuiCol_FrameBgHovered] = col(v.hovered.fill);
    c[ImGuiCol_FrameBgActive] = col(v.active.fill);
    // Focused, unfocused and collapsed title bars share one colour, so focus does not show there.
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] =
        col(v.noninteractive.fill);
    c[ImGuiCol_MenuBarBg] = col(v.noninteractive.fill);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = col(v.inactive.bg_stroke.color);
    c[ImGuiCol_ScrollbarGrabHovered] = col(v.hovered.bg_stroke.color);
    c[ImGuiCol_ScrollbarGrabActive] = col(v.active.bg_stroke.color);
    c[ImGuiCol_CheckMark] = col(v.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = col(v.hovered.bg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = col(v.active.bg_stroke.color);
    c[ImGuiCol_Button] = col(v.inactive.fill);
    c[ImGuiCol_ButtonHovered] = col(v.hovered.fill);
    c[ImGuiCol_ButtonActive] = col(v.active.fill);
    c[ImGuiCol_Header] = col(v.inactive.fill);
    c[ImGuiCol_HeaderHovered] = col(v.hovered.fill);
    c[ImGuiCol_HeaderActive] = col(v.active.fill);
    c[ImGuiCol_Separator] = c[ImGuiCol_SeparatorHovered] = c[ImGuiCol_SeparatorActive] =
        col(v.noninteractive.bg_stroke.color);
    c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ResizeGripHovered] = col(v.hovered.bg_stroke.color);
    c[ImGuiCol_ResizeGripActive] = col(v.active.bg_stroke.color);
    c[ImGuiCol_Tab] = col(v.inactive.fill);
    c[ImGuiCol_TabHovered] = col(v.hovered.fill);
    c[ImGuiCol_TabActive] = col(v.active.fill);
    c[ImGuiCol_TextSelectedBg] = col(v.selection_fill);
    c[ImGuiCol_NavHighlight] = col(v.selection_stroke.color);
    // The one visible colour not taken from the visuals: the same black veil serves both themes.
    c[ImGuiCol_ModalWindowDimBg] = col(at_alpha(kBlack, 120));
}

StyleBook::StyleBook() {
    // Passing a target style means that no ImGui context is needed here. These stock colours
    // remain in the entries that apply_visuals does not write.
    ImGui::StyleColorsDark(&dark_);
    ImGui::StyleColorsLight(&light_);
}

void StyleBook::apply(Toolkit& tk, const Theme& t) {
    preference_dark_ = t.dark;
    const Visuals v = theme_visuals(t);
    // Starts from the stored style, not from a stock one. apply_visuals sets the same fields on
    // every call, so applying a theme repeatedly does not pile up changes.
    ImGuiStyle copy = t.dark ? dark_ : light_;
    apply_visuals(v, copy);
    (t.dark ? dark_ : light_) = copy;
    // Replaces the whole current style, so a change made directly to ImGui::GetStyle() is lost on
    // the next apply. Without a context this step is skipped, but the stored style and the
    // toolkit's visuals are still updated.
    if (ImGui::GetCurrentContext()) ImGui::GetStyle() = copy;
    tk.visuals = v;
}

}  // namespace tavro::ui
