// Segmented control, text field and option chip.
#include "ui/widgets/form.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/art/icons.h"
#include "ui/toolkit/text_layout.h"
#include "ui/widgets/buttons.h"

namespace tavro::ui {

namespace {

// The width of one segment in every control: three labels give 3 * 92 + 8 = 284, the 8 being a
// 4-point margin at both ends. The pill's offset, the cells and the room in segment_font all
// derive from it, so they stay aligned when it changes.
constexpr float kSegment = 92;
constexpr float kHover = 0.14f;

// What the edit's callback needs: the caller's buffer (to grow it) and the hook.
struct EditCall {
    // Both pointers borrow from the running text_field call; the struct lives on that call's stack
    // and is handed to the edit as user data, so nothing may keep it afterwards.
    std::string* buffer;
    const TextFieldHook* hook;
};

// Counts the bytes before the offset that start a code point, skipping UTF-8 continuation bytes
// (10xxxxxx). In "é1" (C3 A9 31) offset 2 gives 1 and offset 3 gives 2. An offset past the end
// counts the whole text.
std::size_t byte_to_code_point(std::string_view s, std::size_t bytes) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes && i < s.size(); ++i)
        n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n;
}

// The inverse: the offset of the lead byte with index `cp`. In "é1", cp 1 passes C3, skips A9 and
// returns 2. An index at or past the number of code points gives the end of the text.
std::size_t code_point_to_byte(std::string_view s, std::size_t cp) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (n++ == cp) return i;
    }
    return s.size();
}

class CallbackAccess final : public TextEditAccess {
  public:
    // Borrows the callback's data, so the object may not outlive the callback it is made in.
    explicit CallbackAccess(ImGuiInputTextCallbackData* d) : d_(d) {}
    std::string_view text() const override {
        return {d_->Buf, static_cast<std::size_t>(d_->BufTextLen)};
    }
    std::size_t cursor() const override {
        return byte_to_code_point(text(), static_cast<std::size_t>(d_->CursorPos));
    }
    void replace(std::string_view t, std::size_t cursor) override {
        const std::string copy(t);  // `t` may point into the edit's own buffer
        // Emptying and refilling through the data's own methods keeps its length and dirty flag
        // right, and InsertChars can grow the edit's buffer because the field is flagged as
        // resizable.
        d_->DeleteChars(0, d_->BufTextLen);
        d_->InsertChars(0, copy.data(), copy.data() + copy.size());
        // Set last, because DeleteChars and InsertChars move the cursor themselves. The index is
        // converted against the new text; a stale selection would point into the old one, so both
        // its ends collapse onto the cursor.
        d_->CursorPos = static_cast<int>(code_point_to_byte(copy, cursor));
        d_->SelectionStart = d_->SelectionEnd = d_->CursorPos;
    }

  private:
    ImGuiInputTextCallbackData* d_;
};

// Serves two events of the same edit: a resize, which ties ImGui's buffer to the caller's string,
// and the per-frame call that runs the hook.
int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* call = static_cast<EditCall*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // The string's size follows the text length, growing or shrinking, and its own terminator
        // closes the text. Growing may move the storage, so ImGui must be given the new address.
        call->buffer->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = call->buffer->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && call->hook &&
               call->hook->edit) {
        CallbackAccess access(data);
        call->hook->edit(access);
    }
    return 0;
}

// Hides Ctrl+C, X and V from the edits drawn while it lives.
class ClipboardKeysHidden {
  public:
    // With `on` false nothing is saved and n_ stays 0, so the destructor does nothing either.
    explicit ClipboardKeysHidden(bool on) {
        if (!on) return;
        ImGuiIO& io = ImGui::GetIO();
        const int keys[3] = {io.KeyMap[ImGuiKey_C], io.KeyMap[ImGuiKey_X], io.KeyMap[ImGuiKey_V]};
        for (int i = 0; i < 3; ++i) {
            // An unmapped key has a negative index; skipping it keeps the array access in range.
            if (keys[i] < 0 || keys[i] >= IM_ARRAYSIZE(io.KeysDownDuration)) continue;
            saved_[n_++] = {keys[i], io.KeysDownDuration[keys[i]]};
            // A negative duration is ImGui's mark for a key that is up, so the edit sees no press.
            // The real value is kept for the destructor.
            io.KeysDownDuration[keys[i]] = -1.0f;
        }
    }
    // Without the restore, a key still held would look newly pressed at the next frame, since
    // ImGui starts counting again from a negative duration.
    ~ClipboardKeysHidden() {
        ImGuiIO& io = ImGui::GetIO();
        for (int i = 0; i < n_; ++i) io.KeysDownDuration[saved_[i].first] = saved_[i].second;
    }
    // A copy would write the saved durations back a second time, at a later moment.
    ClipboardKeysHidden(const ClipboardKeysHidden&) = delete;
    ClipboardKeysHidden& operator=(const ClipboardKeysHidden&) = delete;

  private:
    std::pair<int, float> saved_[3];
    int n_ = 0;
};

// True when this frame's events hold a press of any pointer button, wherever it landed; text_field
// uses it to leave the edit's activation alone during a click.
bool pointer_pressed(const FrameInput& in) {
    for (const InputEvent& e : in.events)
        if (const auto* b = std::get_if<PointerButtonEvent>(&e))
            if (b->pressed) return true;
    return false;
}

// Semibold 13, or for a label wider than its cell the half-point size below that fits
// it with 3 points to spare at each side (a fixed cell cannot grow with its text).
FontId segment_font(Fonts& fonts, std::string_view label) {
    constexpr float kSize = 13.0f, kRoom = kSegment - 6, kSmallest = 10.0f;
    const float w = text_width(fonts, label, semibold(kSize));
    // The usual case, also taken for an empty label, so the division below has a positive width.
    if (!(w > kRoom)) return semibold(kSize);
    // Text width grows about in step with size, so the size is scaled by room over width and
    // floored to a half point. A label 100 wide gives 2 * 13 * 86 / 100 = 22.36, floored to 22, so
    // size 11. Size 10 is the limit even if the label would need less.
    return semibold(std::max(std::floor(2 * kSize * kRoom / w) / 2, kSmallest));
}

}  // namespace

// segmented_control builds its cell ids with this same function, so a caller passing the control's
// Ui id and first label gets exactly the id that takes focus.
Id segment_id(Id region, std::size_t i, std::string_view first_label) {
    return hash_id(hash_id(region, std::uint64_t{i}), first_label);
}

bool segmented_control(Ui& ui, const Theme& th, std::span<const std::string_view> labels,
                       std::size_t& selected) {
    const std::size_t n = labels.size();
    // Must come before labels[0] and n - 1 are used below.
    if (n == 0) return false;
    const Rect r = ui.allocate({kSegment * static_cast<float>(n) + 8, 36});
    const Painter p = ui.painter();
    p.rect(r, Rounding::same(11), th.surface, {1.0f, th.border}, StrokeKind::Inside);
    const Id key = hash_id(hash_id(ui.id(), std::string_view("seg")), labels[0]);
    // An index past the end puts the pill on the last segment without writing `selected`; no label
    // is then drawn as chosen until a click picks one.
    const float target = kSegment * static_cast<float>(std::min(selected, n - 1));
    // The target is read before the clicks below, so the pill starts to slide in the frame after
    // the choice. It is painted before the labels so that they lie on top of it.
    const float offset = th.reduce_motion ? target : ui.tk().anim.animate_value(key, target, 0.16f);
    p.rect(Rect::from_min_size({r.min.x + 4 + offset, r.min.y + 4}, {kSegment, 28}),
           Rounding::same(8), th.raised, {1.0f, th.border}, StrokeKind::Inside);
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Rect cell = Rect::from_min_size(
            {r.min.x + 4 + kSegment * static_cast<float>(i), r.min.y + 4}, {kSegment, 28});
        const Response c = ui.interact(cell, segment_id(ui.id(), i, labels[0]), Sense::clicks());
        // A click on the segment already chosen reports no change.
        if (c.clicked && i != selected) {
            selected = i;
            changed = true;
        }
        const Rgba col =
            i == selected ? th.text : blend_color(th.text_muted, th.text, c.hovered ? 1.0f : 0.3f);
        draw_text_centered(p, ui.tk().fonts, cell.center().x, cell.center().y, labels[i],
                           segment_font(ui.tk().fonts, labels[i]), col);
        if (c.hovered) ui.tk().set_cursor(Cursor::PointingHand);
        if (c.has_focus && ui.tk().focus.ring_visible() && ui.tk().input().window_has_focus())
            focus_ring(p, cell, 8, th);
    }
    return changed;
}

// The plain form passes an empty hook: the clipboard keys keep working and the edit gets no
// per-frame callback.
Response text_field(Ui& ui, const Theme& th, std::string& buffer, std::string_view placeholder,
                    std::uint8_t icon, bool monospace, std::optional<float> width, bool enabled) {
    return text_field(ui, th, buffer, placeholder, icon, monospace, width, enabled,
                      TextFieldHook{});
}

void set_text_edit_cursor(Id edit, std::size_t cursor) {
    if (!ImGui::GetCurrentContext()) return;
    // ImGui keeps state for one edit at a time, so this is null once another field has been
    // edited.
    ImGuiInputTextState* st = ImGui::GetInputTextState(edit);
    if (!st) return;
    // The cap keeps the conversion to int from overflowing for a huge index.
    const int c = static_cast<int>(std::min<std::size_t>(cursor, 1u << 30));
    // Moving both selection ends with the cursor leaves nothing selected; otherwise the next typed
    // character could replace an old selection.
    st->Stb.cursor = st->Stb.select_start = st->Stb.select_end = c;
    st->Stb.has_preferred_x = 0;
}

Response text_field(Ui& ui, const Theme& th, std::string& buffer, std::string_view placeholder,
                    std::uint8_t icon, bool monospace, std::optional<float> width, bool enabled,
                    const TextFieldHook& hook) {
    Toolkit& tk = ui.tk();
    float w = width ? *width : ui.available_width();
    // Written as a negated comparison so that a NaN width also becomes 60.
    if (!(w >= 60)) w = 60;
    const Rect r = ui.allocate({w, 38});
    const Painter p = ui.painter();
    // The box's stroke depends on hover and activity, known only after the edit has run. So the
    // edit draws first, the box then goes to the background layer, and the merge puts it
    // underneath.
    PaintLayers layers(p.draw_list());
    const bool has_icon = icon < kIconCount;
    // Text starts 36 in with an icon and 12 without, and ends 10 short of the right edge. At the
    // smallest width with an icon the band runs from 36 to 50; the max keeps its width from going
    // negative.
    const Rect band{
        {r.min.x + (has_icon ? 36.0f : 12.0f), r.center().y - 12},
        {std::max(r.max.x - 10, r.min.x + (has_icon ? 36.0f : 12.0f)), r.center().y + 12}};
    const FontId font = monospace ? FontId{FontFamily::Monospace, 13.0f} : proportional(13.5f);

    Response out;
    // Taken even when there is no ImGui context, so the automatic ids of later widgets don't
    // depend on it.
    const Id field = ui.next_auto_id();
    bool active = false;
    if (ImGui::GetCurrentContext() && ImGui::GetCurrentWindow()) {
        // Every field uses the same "##field" label, so the pushed id is what tells them apart.
        // GetID must run inside this scope to give the id the edit will have.
        ImGui::PushID(static_cast<int>(field));
        const ImGuiID input = ImGui::GetID("##field");
        FocusModel& fm = tk.focus;
        const bool deaf = !enabled || !ui.enabled() || ui.deaf();
        // A deaf field is not registered, so keyboard focus can't be moved to it.
        if (!deaf) fm.register_focusable(input);
        // Brings ImGui's active edit in line with the focus model before the edit runs. A pointer
        // press holds off the clearing so that the edit handles the click itself.
        // SetKeyboardFocusHere applies to the next item, so no other item may come between it and
        // the edit.
        if (ImGui::GetActiveID() == input &&
            (ui.deaf() || (!fm.has_focus(input) && !pointer_pressed(tk.input()))))
            ImGui::ClearActiveID();  // the focus moved away (Tab, Escape, a request, a dialog)
        else if (!deaf && fm.has_focus(input) && ImGui::GetActiveID() != input)
            ImGui::SetKeyboardFocusHere(0);
        ImFont* f = tk.fonts.get(font);
        if (f) ImGui::PushFont(f);
        // The 6 is the vertical frame padding of 3 above and below; both must change together or
        // the text leaves the middle of the box.
        const float edit_h = font.size + 6;
        ImGui::SetCursorScreenPos({band.min.x, band.center().y - edit_h * 0.5f});
        ImGui::SetNextItemWidth(band.width());
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 3));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        // The edit's own frame is made transparent because the rounded box is painted at the end
        // of this function.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(th.text));
        ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imgui(th.text_muted));
        const bool disable_here = !enabled && ui.enabled();
        if (disable_here) ImGui::BeginDisabled(true);
        // ImGui needs a terminated string, which a string_view doesn't promise.
        const std::string hint(placeholder);
        EditCall call{&buffer, &hook};
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
        if (hook.edit) flags |= ImGuiInputTextFlags_CallbackAlways;
        {
            // The braces end its life right after the edit, so code later in the frame sees the
            // real key states.
            const ClipboardKeysHidden hidden(hook.own_clipboard);
            out.changed =
                ImGui::InputTextWithHint("##field", hint.c_str(), buffer.data(),
                                         buffer.capacity() + 1, flags, edit_callback, &call);
        }
        if (disable_here) ImGui::EndDisabled();
        // Must match the five colours and two style variables pushed above.
        ImGui::PopStyleColor(5);
        ImGui::PopStyleVar(2);
        if (f) ImGui::PopFont();
        out.id = input;
        // The item queries refer to the last submitted item, so they must stay ahead of any other
        // widget.
        out.hovered = ImGui::IsItemHovered();
        active = ImGui::IsItemActive();
        out.gained_focus = ImGui::IsItemActivated();
        out.lost_focus = ImGui::IsItemDeactivated();
        // A click activates the edit inside ImGui first; the focus model learns of it here, before
        // the next frame's check would clear it.
        if (active && !fm.has_focus(input)) fm.take(input);
        if (out.lost_focus) fm.surrender(input);
        out.has_focus = active;
        ImGui::PopID();
        if (active) tk.text_input_rect = band;
    }
    out.rect = r;
    out.enabled = enabled && ui.enabled();

    const bool emph = active || out.hovered;
    // With reduced motion the value jumps straight to its end.
    const float e = th.reduce_motion ? (emph ? 1.0f : 0.0f)
                                     : tk.anim.animate_bool(
                                           hash_id(out.id, std::string_view("emph")), emph, kHover);
    layers.to_background();
    const Stroke stroke = active ? Stroke{1.5f, th.text_muted}
                                 : Stroke{1.0f, blend_color(th.border, th.text_muted, 0.5f * e)};
    p.rect(r, Rounding::same(10), enabled ? th.raised : scaled(th.raised, 120), stroke,
           StrokeKind::Inside);
    // Centred 19 from the left and 16 wide, the icon spans 11 to 27, clear of the text at 36.
    if (has_icon) paint_line_icon(icon, p, r.min.x + 19, r.center().y, 16, th.text_muted);
    layers.merge();
    return out;
}

Response option_chip(Ui& ui, const Theme& th, std::string_view label, std::uint8_t icon,
                     bool selected, std::optional<std::string_view> detail) {
    Fonts& fonts = ui.tk().fonts;
    // Measured in the regular weight even when selected, so choosing a chip doesn't change its
    // width or shift its neighbours.
    const float lw = text_width(fonts, label, proportional(13.0f));
    const float dw = detail ? text_width(fonts, *detail, proportional(11.5f)) : 0.0f;
    const bool has_icon = icon < kIconCount;
    // The 26 is 13 of padding at each side, the 22 the icon's slot and the 14 the 8-point gap
    // before the detail plus 6 to spare. A label of 40 with a detail of 20 and an icon gives 40 +
    // 34 + 22 + 26 = 122.
    const float w = lw + (detail ? dw + 14 : 0.0f) + (has_icon ? 22.0f : 0.0f) + 26;
    Response r = ui.allocate_exact({w, 30}, Sense::clicks());
    AnimStore& anim = ui.tk().anim;
    const float h =
        th.reduce_motion ? (r.hovered ? 1.0f : 0.0f) : anim.animate_bool(r.id, r.hovered, kHover);
    // Keyed apart from the hover animation, which uses the plain response id; sharing a key would
    // mix the two values.
    const float s = th.reduce_motion ? (selected ? 1.0f : 0.0f)
                                     : anim.animate_value(hash_id(r.id, std::uint64_t{0xC41F}),
                                                          selected ? 1.0f : 0.0f, 0.15f);
    const Painter p = ui.painter();
    // Selection is blended over hover, so a fully selected chip shows no hover tint.
    const Rgba fill = blend_color(blend_color(th.surface, th.text, 0.06f * h), th.raised, s);
    const Rgba stroke = blend_color(blend_color(th.border, th.text_muted, 0.6f * h), th.border, s);
    p.rect(r.rect, Rounding::same(15), fill, {1.0f, stroke}, StrokeKind::Inside);
    const Rgba c = selected ? th.text : blend_color(th.text_muted, th.text, 0.6f + 0.4f * h);
    float x = r.rect.min.x + 13;
    const float cy = r.rect.center().y;
    if (has_icon) {
        paint_line_icon(icon, p, x + 7, cy, 15, c);
        x += 22;
    }
    // The layout is capped at 400 and the detail's at 80, while the chip's width above comes from
    // the uncapped measures.
    const Galley lg =
        layout_one_line(fonts, label, selected ? semibold(13.0f) : proportional(13.0f), c, 400);
    p.text({x, cy - lg.size().y * 0.5f}, lg);
    if (detail) {
        const Galley dg = layout_one_line(fonts, *detail, proportional(11.5f), scaled(c, 170), 80);
        p.text({x + lg.width() + 8, cy - dg.size().y * 0.5f}, dg);
    }
    if (r.has_focus && ui.tk().focus.ring_visible() && ui.tk().input().window_has_focus())
        focus_ring(p, r.rect, 15, th);
    if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    return r;
}

}  // namespace tavro::ui
