// The "Connect to someone" card: the peer's ID and password entries (kept grouped as they
// are typed, with their own clipboard: digits only out, digits only in, and a small
// context menu), the access choice, and "Reach out" with the reason it is disabled. The
// entries take their Copy, Cut and Paste events out of the frame before they are drawn,
// so the toolkit's edit never sees them, and change their text through the edit's hook.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/art/icons.h"
#include "ui/pages/home_parts.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/choice_rows.h"
#include "ui/widgets/digits.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui {

namespace {

// These numbers travel as `focused`, `target` and app.paste_target. 0 means no entry in all three
// places, so neither constant may become 0.
constexpr int kIdEntry = 1, kPasswordEntry = 2;

// What differs between the two entries: the digit limit, the separator and the two regrouping
// functions. The hook, the drawing and the paste code read these rules, so both entries run
// through the same code.
struct DigitRules {
    std::size_t limit;
    char32_t sep;
    std::pair<std::string, std::size_t> (*insert)(std::string_view, std::string_view, std::size_t,
                                                  bool);
    std::string (*format)(std::string_view);
};
constexpr DigitRules kIdRules{9, U' ', id_field_insert, id_field_format};
constexpr DigitRules kPasswordRules{6, U'-', code_field_insert, code_field_format};

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, so a two-byte character
// counts once. The edit's cursor is given in these units, and a byte count would put it too far
// right after any non-ASCII character.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// (Backspace pressed, Delete pressed) in this frame's events.
std::pair<bool, bool> backspace_delete_pressed(const FrameInput& in) {
    bool back = false, del = false;
    // The loop runs through all events because both keys may be pressed in one frame; releases do
    // not count.
    for (const InputEvent& e : in.events)
        if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed) {
            back = back || k->key == Key::Backspace;
            del = del || k->key == Key::Delete;
        }
    return {back, del};
}

bool secondary_pressed(const FrameInput& in) {
    for (const InputEvent& e : in.events)
        if (const auto* b = std::get_if<PointerButtonEvent>(&e))
            if (b->pressed && b->button == PointerButton::Secondary) return true;
    return false;
}

// One digit entry of the form: its text before this frame's edits, a replacement the
// form decided before drawing (a paste or a cut while it has the keyboard), and whether
// the edit's hook saw the frame.
struct DigitEntry {
    // A reference to the string in the App, so each change made through the entry is stored at
    // once. The entry lives only for one run of connect_card.
    std::string& text;
    const DigitRules& rules;
    // Set by digit_entry after apply_clipboard has run, so a paste or cut is already part of it
    // and only later edits make the text differ from it.
    std::string before;
    std::optional<std::string> replacement;
    bool hooked = false;
};

// Regroups the entry's text after the toolkit's edit and keeps the cursor after the same
// digits; a replacement decided before drawing wins over whatever the edit did.
TextFieldHook digit_hook(DigitEntry& entry, const FrameInput& in) {
    TextFieldHook hook;
    hook.own_clipboard = true;
    // The hook holds references to the entry and to the frame's input, so it may only be called
    // while both are alive, which holds for the text_field call in digit_entry.
    hook.edit = [&entry, &in](TextEditAccess& e) {
        // Set ahead of the early returns, so digit_entry knows the hook ran even when nothing
        // changed and does not regroup a second time.
        entry.hooked = true;
        if (entry.replacement) {
            // The replacement is taken out and reset so that it is applied once. The cursor goes
            // behind its last character: for "123 456 789" that is position 11, separators
            // included.
            const std::string r = std::move(*entry.replacement);
            entry.replacement.reset();
            e.replace(r, code_points(r));
            return;
        }
        // With the same text as before, the frame at most moved the cursor or the selection;
        // returning here leaves that movement alone.
        if (e.text() == entry.before) return;
        const auto [back, del] = backspace_delete_pressed(in);
        // The rules get the text before and after the edit plus the cursor, and build the grouped
        // text and the matching cursor from them. The last argument is true only for Delete
        // without Backspace, so with both pressed in one frame the edit counts as a Backspace.
        const auto [text, cursor] =
            entry.rules.insert(entry.before, e.text(), e.cursor(), del && !back);
        // An edit that is already grouped properly, with its cursor in place, is not written back.
        if (text != e.text() || cursor != e.cursor()) e.replace(text, cursor);
    };
    return hook;
}

Response digit_entry(Ui& ui, const Theme& th, DigitEntry& entry, std::string_view placeholder,
                     Icon icon) {
    // This must come before text_field, which may call the hook: the hook compares the edited text
    // with this copy, and so does connect_card afterwards.
    entry.before = entry.text;
    const TextFieldHook hook = digit_hook(entry, ui.tk().input());
    Response r = text_field(ui, th, entry.text, placeholder, static_cast<std::uint8_t>(icon), true,
                            std::nullopt, true, hook);
    // An edit the hook did not see (the toolkit had no state for it) is regrouped whole.
    if (!entry.hooked && entry.text != entry.before) entry.text = entry.rules.format(entry.text);
    return r;
}

// Draws one row of 150 by 28 points. The hover fill is painted first so that it lies under the
// label, whose width limit of 130 leaves 10 points free on each side.
Response menu_item(Ui& ui, const Theme& th, std::string_view label) {
    const Response r = ui.allocate_exact({150, 28}, Sense::clicks());
    const Painter p = ui.painter();
    if (r.hovered) p.rect_fill(r.rect, Rounding::same(6), at_alpha(th.text, 18));
    const Galley g = layout_one_line(ui.tk().fonts, label, proportional(13.5f), th.text, 130);
    p.text({r.rect.min.x + 10, r.rect.center().y - g.size().y * 0.5f}, g);
    if (r.hovered) ui.tk().set_cursor(Cursor::PointingHand);
    return r;
}

void entry_context_menu_body(Ui& ui, app::App& app, const Theme& th, const Texts& tx, int entry) {
    ui.set_spacing_y(2);
    if (menu_item(ui, th, tx[tx::kCopy]).clicked) {
        const std::string d = digits_only(entry == kIdEntry ? app.id_text : app.password_text);
        // An empty entry leaves the clipboard as it was instead of wiping it; the menu closes
        // either way.
        if (!d.empty()) write_clipboard_text(d);
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(ui, th, tx[tx::kPaste]).clicked) {
        // The clipboard is read by the form in the next frame, as a paste for this entry.
        app.paste_target = static_cast<std::uint8_t>(entry);
        app.id_menu_paste = true;
        ImGui::CloseCurrentPopup();
    }
}

// The toolkit's context menu of an entry, opened by a secondary click on it.
void entry_context_menu(Ui& ui, app::App& app, const Theme& th, const Texts& tx,
                        const Response& field, int entry) {
    // The popup calls need an ImGui context, and a field id of 0 gives nothing to tie a menu to.
    if (!ImGui::GetCurrentContext() || field.id == 0) return;
    Toolkit& tk = ui.tk();
    // The id is built from the field's own id, so the ID and password entries have separate menus,
    // and the press that opens one and the drawing below refer to the same popup.
    const ImGuiID popup = hash_id(field.id, std::string_view("tavro_entry_menu"));
    if (field.hovered && secondary_pressed(tk.input())) ImGui::OpenPopupEx(popup);
    FrameStyle f;
    f.fill = th.surface;
    f.stroke = {1.0f, th.border};
    f.rounding = Rounding::same(10);
    f.inner = Margin::same(5);
    f.shadow = theme_shadow(th.dark);
    popup_menu(tk, popup, f, [&](Ui& m) { entry_context_menu_body(m, app, th, tx, entry); });
}

void access_choice_row(Ui& ui, app::App& app, const Theme& th, const Texts& tx) {
    ui.horizontal_centered([&](Ui& row) {
        row.label(tx[tx::kAccess], semibold(13.0f), th.text_muted, false);
        row.right_to_left([&](Ui& right) {
            const std::string_view segments[] = {tx[tx::kControl], tx[tx::kViewOnlyChoice]};
            // Segment 0 is control and segment 1 is view only, in the order of the labels above.
            // The flag is written only when the control reports a change, and submit sends it with
            // the connect command.
            std::size_t selected = app.want_control ? 0 : 1;
            if (segmented_control(right, th, segments, selected)) app.want_control = selected == 0;
        });
    });
}

// Applies the clipboard events taken for `focused` (or, without focus, `target`).
void apply_clipboard(app::App& app, const TakenClipboard& taken, int focused, int target,
                     DigitEntry& id, DigitEntry& password) {
    // Each number other than kIdEntry yields the password entry, 0 included. Callers must rule out
    // 0 first: connect_card drops a paste without a valid target, and the copy branch tests
    // `focused`.
    auto entry_of = [&](int n) -> DigitEntry& { return n == kIdEntry ? id : password; };
    if (taken.paste) {
        // A remembered target serves one paste. It is cleared even if the paste holds no digits.
        app.paste_target = 0;
        DigitEntry& e = entry_of(target);
        // Other characters are skipped and digits beyond the limit dropped: "ID 123 456 789 012"
        // gives 123456789 for the ID entry. A paste without digits leaves the entry unchanged.
        const std::string digits = leading_digits(*taken.paste, e.rules.limit);
        if (!digits.empty()) {
            e.text = group_digits(digits, e.rules.limit, e.rules.sep);
            // The error is cleared here because connect_card's later comparison cannot notice a
            // paste: `before` is taken after it.
            if (target == kIdEntry) app.connect_error = false;
            if (focused == target) {
                e.replacement = e.text;  // the edit ignores its buffer while it has the keyboard
            } else {
                // Without the keyboard the changed string is enough, and only the stored cursor
                // has to move to the end. The widget id is 0 as long as the entry has not been
                // drawn.
                const Id widget =
                    target == kIdEntry ? app.id_entry_widget : app.password_entry_widget;
                if (widget != 0) set_text_edit_cursor(widget, code_points(e.text));
            }
        }
    }
    // A cut also sets `copy`, so this branch handles both. It works on the whole entry, not on a
    // selection, and runs after the paste, so it sees text pasted in the same frame.
    if (focused != 0 && taken.copy) {
        DigitEntry& e = entry_of(focused);
        const std::string d = digits_only(e.text);
        if (!d.empty()) write_clipboard_text(d);
        if (taken.cut) {
            e.text.clear();
            // An empty string still counts as a replacement, unlike an unset optional, so the hook
            // empties the edit's own text too.
            e.replacement = std::string();
        }
    }
}

void submit(app::App& app, app::GuiPort& gui, bool real) {
    if (!real) {
        const auto peer = app::parse_peer_id(app.id_text);
        if (!peer) {
            app.connect_error = true;
            return;
        }
        app.connect_error = false;
        // The -1.0 and 255 mark an attempt that has not begun: outgoing_view reads a negative
        // start as no elapsed time, and in a real attempt stage 255 as stage 0.
        app.outgoing = app::PendingConnect{
            pending_peer_name(app, *peer), std::nullopt, std::nullopt, -1.0, *peer, 255};
        app.page = Page::Home;
        return;
    }
    const double t = gui.input_time();
    const std::string id = digits_only(app.id_text);
    const std::string password = digits_only(app.password_text);
    // The form was drawn from last frame's state: check again before anything is sent.
    const bool ready = !app.outgoing && app.net && !app.net->view_slot &&
                       app.net->relay.state == RelayState::Online && id.size() == 9 &&
                       !app.net->cancel_outgoing && (password.empty() || password.size() == 6);
    // The ID is parsed only if all other conditions hold, so an empty `peer` covers both a failed
    // condition and an unreadable ID.
    const auto peer = ready ? app::parse_peer_id(id) : std::nullopt;
    if (!peer) {
        // The nine-digit message belongs to a wrong length only. If the relay went offline or
        // another attempt is open, the submit ends without blaming the ID.
        app.connect_error = id.size() != 9;
        return;
    }
    app.connect_error = false;
    std::string name = pending_peer_name(app, *peer);
    // The command carries bare digits without separators; the password may be empty, which means
    // connecting without one.
    app::send_net_cmd(app, cmd::Connect{id, password, app::computer_name(), app.want_control});
    app.outgoing =
        app::PendingConnect{std::move(name), std::nullopt, std::nullopt, -1.0, *peer, 255};
    // The time stamp is renewed only on a real page change, not when the form is submitted on Home
    // itself.
    if (app.page != Page::Home) {
        app.page = Page::Home;
        app.page_changed_at = t;
    }
}

void connect_card(Ui& ui, app::App& app, app::GuiPort& gui, const Theme& th, const Texts& tx,
                  float avail, bool real) {
    Toolkit& tk = ui.tk();
    // `avail` was measured outside the frame, so both margins of 18 and both 1-point strokes come
    // off: 400 leaves 362. The lower bound keeps a very narrow page from giving a negative width.
    ui.set_min_size({std::max(avail - 2 * 18 - 2, 0.0f), kTopCardContent});
    ui.set_spacing_y(8);
    section_label(ui, th.text_muted, tx[tx::kConnectToSomeone]);
    note_label(ui, th.text_muted, tx[tx::kOtherComputersId]);
    ui.add_space(4);

    // Which entry has the keyboard, from the ids of the last frame, and the clipboard
    // events that are the entries' own.
    const Id fid = tk.focus.focused();
    // No focus is tested first, since a widget id still at 0 would otherwise match it and look
    // like a focused entry.
    const int focused = fid == 0                           ? 0
                        : fid == app.id_entry_widget       ? kIdEntry
                        : fid == app.password_entry_widget ? kPasswordEntry
                                                           : 0;
    // The entry with the keyboard wins over the target remembered from the context menu.
    const int target = focused != 0 ? focused : app.paste_target;
    std::optional<std::string> menu_paste;
    if (app.id_menu_paste) {
        // Cleared before the target is checked, so one menu choice leads to one attempt at reading
        // the clipboard.
        app.id_menu_paste = false;
        if (target == kIdEntry || target == kPasswordEntry) menu_paste = read_clipboard_text();
    }
    TakenClipboard taken = take_clipboard_events(tk.events(), focused, target);
    // A paste event from this frame takes precedence over the menu's paste, and an empty clipboard
    // counts as no paste.
    if (!taken.paste && menu_paste && !menu_paste->empty()) taken.paste = std::move(menu_paste);
    if (taken.paste && target != kIdEntry && target != kPasswordEntry) taken.paste.reset();
    DigitEntry id{app.id_text, kIdRules, {}, {}, false};
    DigitEntry password{app.password_text, kPasswordRules, {}, {}, false};
    // Runs after the events were taken and before either entry is drawn, because the hooks apply
    // the replacements while drawing.
    apply_clipboard(app, taken, focused, target, id, password);

    const Response id_field = digit_entry(ui, th, id, "000 000 000", Icon::Link);
    // Kept for the next frame, where it tells which entry has the keyboard before anything is
    // drawn.
    app.id_entry_widget = id_field.id;
    entry_context_menu(ui, app, th, tx, id_field, kIdEntry);
    if (app.id_text != id.before) app.connect_error = false;
    // Losing the keyboard alone may be a click elsewhere or Tab; only together with Enter in the
    // same frame does it count as confirming the entry.
    const bool enter_on_id = id_field.lost_focus && tk.input().key_pressed(Key::Enter);
    if (app.connect_error)
        ui.label(tx[tx::kIdMustBe9Digits], proportional(12.5f), th.danger);
    else
        note_label(ui, th.text_muted, tx[tx::kIdShownOnOtherSide]);

    note_label(ui, th.text_muted, tx[tx::kOtherComputersPassword]);
    const Response password_field = digit_entry(ui, th, password, "000-000", Icon::Shield);
    app.password_entry_widget = password_field.id;
    entry_context_menu(ui, app, th, tx, password_field, kPasswordEntry);
    // The request waits while app.confirm is set and is dropped once it has been carried out.
    if (app.focus_password && !app.confirm) {
        tk.focus.request(password_field.id);
        app.focus_password = false;
    }
    const bool enter_on_password = password_field.lost_focus && tk.input().key_pressed(Key::Enter);
    const std::size_t password_digits = digits_only(app.password_text).size();
    // One to five digits get neither hint; connect_disabled_reason has its own text for an
    // incomplete password.
    if (password_digits == 0)
        note_label(ui, th.text_muted, tx[tx::kNoPasswordHint]);
    else if (password_digits == 6)
        note_label(ui, th.text_muted, tx[tx::kWithPasswordHint]);

    access_choice_row(ui, app, th, tx);

    const std::size_t id_digits = digits_only(app.id_text).size();
    const std::optional<std::size_t> reason = connect_disabled_reason(app);
    ui.add_space(2);
    const Response button =
        app_button(ui, th, tx[tx::kReachOut], Icon::Send, ButtonKind::Primary, !reason, 0, 44);
    if (reason) note_label(ui, th.text_muted, tx[*reason]);

    // In a real session, Enter on a complete ID moves on to the password unless that already has
    // six digits. Then, or in preview, Enter submits straight away.
    if (enter_on_id && real && id_digits == 9 && password_digits < 6)
        tk.focus.request(password_field.id);
    const bool wants =
        button.clicked || enter_on_password || (enter_on_id && (password_digits == 6 || !real));
    // Enter bypasses the button, so the reason that disables the button must be tested here as
    // well.
    if (!reason && wants) submit(app, gui, real);

    ui.add_space(4);
    icon_note(ui, th, static_cast<std::uint8_t>(Icon::Shield), th.violet,
              tx[tx::kConnectionEncryptedNote]);
}

}  // namespace

// The first failing check decides the text: offline with an empty ID, the note speaks of being
// online, not of the ID. Without a network link, in preview, nothing disables the button.
std::optional<std::size_t> connect_disabled_reason(const app::App& app) {
    if (!app.net) return std::nullopt;
    const app::NetLink& link = *app.net;
    if (link.relay.state != RelayState::Online) return tx::kAvailableOnceOnline;
    if (app.outgoing || link.view_slot || link.cancel_outgoing) return tx::kOutgoingAlreadyOpen;
    if (digits_only(app.id_text).size() != 9) return tx::kEnterIdFirst;
    const std::size_t p = digits_only(app.password_text).size();
    // The password is optional, so both 0 and 6 digits pass, while "123-45" with its five digits
    // does not.
    if (p != 0 && p != 6) return tx::kPasswordMustBe6Digits;
    return std::nullopt;
}

std::string pending_peer_name(const app::App& app, std::uint32_t peer) {
    for (const AppRecent& r : app.recents)
        if (r.id == peer) return r.name;
    return app::format_peer_id(peer);
}

TakenClipboard take_clipboard_events(std::vector<InputEvent>& events, int focused, int target) {
    TakenClipboard out;
    // The predicate both records an event in `out` and decides whether it goes. Events it declines
    // stay in the list in their order for the rest of the interface.
    std::erase_if(events, [&](const InputEvent& e) {
        if (std::holds_alternative<CopyEvent>(e) || std::holds_alternative<CutEvent>(e)) {
            if (focused == 0) return false;
            out.copy = true;
            out.cut = out.cut || std::holds_alternative<CutEvent>(e);
            return true;
        }
        if (const auto* p = std::get_if<PasteEvent>(&e)) {
            if (target == 0 || p->text.empty()) return false;
            // With several pastes in one frame each is removed, and the last one's text is kept.
            out.paste = p->text;
            return true;
        }
        return false;
    });
    return out;
}

std::string leading_digits(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) break;
        if (c >= '0' && c <= '9') out += c;
    }
    return out;
}

void connect_card_frame(Ui& ui, app::App& app, app::GuiPort& gui, const Theme& th,
                        const Texts& tx) {
    const float avail = ui.available_width();
    const bool real = app.net.has_value();
    frame(ui, home_card_style(th), [&](Ui& c) { connect_card(c, app, gui, th, tx, avail, real); });
}

}  // namespace tavro::ui
