// The Appearance, Connection, Privacy and Advanced cards of the Settings page. The
// relay row shows, with a link, the address the network thread really uses; the
// passwordless switch exists only then and tells the network thread of every change;
// the delete buttons only open their confirmations (the dialog deletes).
#include <optional>
#include <string>

#include "app/addresses.h"
#include "ui/pages/settings_cards.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui::settings {

namespace {

// Draws four settings cards directly over fields of the shared App: a row reads its field, and a
// change is written back while the row is drawn, with no separate apply step. Clicks that must do
// more than set a field are kept in locals while the card's body runs and are handled once
// section_card has returned. Whether a network link exists decides which rows are editable,
// replaced by a disabled row, or left out. The Advanced card acts on neither of its buttons itself
// but returns their clicks to the caller.
constexpr std::uint64_t kLastChoice = 3;  // quality and log level: four segments

// Maps the bool to a segment position and back: Night is 0 and Day is 1. With dark true the choice
// starts at 0; picking Day makes selected 1, so dark becomes false. The segment order and both
// conversions have to change together.
void theme_choice(Ui& ui, const Theme& th, const Texts& texts, bool& dark) {
    const std::string_view segments[] = {texts[tx::kNight], texts[tx::kDay]};
    std::size_t selected = dark ? 0 : 1;
    if (choice_row(ui, th, texts[tx::kTheme], segments, selected)) dark = selected == 0;
}

// A four-segment choice over a stored index (held at most 3 when loaded).
void index_choice(Ui& ui, const Theme& th, std::string_view label,
                  const std::string_view (&segments)[4], std::uint64_t& value) {
    // The clamp works on a copy so that an index past the four segments cannot reach choice_row: a
    // stored 7 is shown as segment 3. The stored value itself stays as it was until the user picks
    // a segment.
    std::size_t selected = static_cast<std::size_t>(std::min(value, kLastChoice));
    if (choice_row(ui, th, label, segments, selected)) value = selected;
}

// The text field gets the caller's string by reference, so an edit lands in it directly. The inner
// vertical region keeps label, field and note 6 apart, closer than the card's own rows, so they
// read as one setting.
void relay_server_row(Ui& ui, const Theme& th, const Texts& texts, std::string& relay_host) {
    ui.vertical([&](Ui& col) {
        col.set_spacing_y(6);
        col.label(texts[tx::kRelayServer], row_label_font(), th.text);
        text_field(col, th, relay_host, app::builtin_relay_host(),
                   static_cast<std::uint8_t>(Icon::Link), true, std::nullopt, true);
        note_label(col, th.text_muted, texts[tx::kRunYourOwnRelay]);
    });
}

// A deletion's confirmation, in the current language, replacing a dialog already open.
void confirm_delete(app::App& app, const Texts& texts, std::size_t title, std::size_t line,
                    app::ConfirmAction action) {
    // The dialog owns copies of its title and line, so it needs nothing from the Texts table after
    // this call, and a language switch does not change a dialog that is already open.
    app.confirm = app::ConfirmDialog{std::string(texts[title]),
                                     {std::string(texts[line])},
                                     std::move(action),
                                     true,
                                     app::MascotMood::Alert};
}

}  // namespace

void settings_appearance(app::App& app, Ui& ui, const Theme& th) {
    const Texts& texts = texts_for(app.lang);
    section_card(ui, th, kRowSpacing, [&](Ui& body) {
        card_heading(body, th, Icon::Sun, texts[tx::kAppearance]);
        // A switch changes only app.dark; the rest of this card is still drawn with the theme
        // passed in as `th`.
        theme_choice(body, th, texts, app.dark);
        scale_slider(body, th, texts, app.scale);
        bool changed = false;  // the fields are all that matter
        toggle_row(body, th, texts[tx::kReduceAnimations], texts[tx::kReduceAnimationsNote],
                   app.reduce, changed);
        toggle_row(body, th, texts[tx::kTulposTips], texts[tx::kTulposTipsNote], app.show_tips,
                   changed);
        toggle_row(body, th, texts[tx::kShowFps], texts[tx::kShowFpsNote], app.show_fps, changed);
    });
}

void settings_connection(app::App& app, Ui& ui, const Theme& th) {
    const Texts& texts = texts_for(app.lang);
    // Here `live` means preview mode, the opposite of having a link: it is true exactly when
    // app.net is empty. It decides whether the relay and quality rows edit App fields or only
    // display something.
    const bool live = !real_mode(app);
    section_card(ui, th, kRowSpacing, [&](Ui& body) {
        card_heading(body, th, Icon::Link, texts[tx::kConnection]);
        if (live)
            relay_server_row(body, th, texts, app.relay_host);
        else
            relay_server_row_disabled(body, th, texts, app::relay_url_in_use());
        planned_switch(body, th, texts, live, tx::kTryDirectFirst, tx::kTryDirectFirstNote,
                       app.direct_first);
        if (live) {
            // The position in this array is the number stored in app.quality: picking the third
            // segment stores 2, which means Balanced. Reordering the labels would change the
            // meaning of values already stored.
            const std::string_view segments[4] = {texts[tx::kQualityAuto], texts[tx::kQualityHigh],
                                                  texts[tx::kQualityBalanced],
                                                  texts[tx::kQualityLowBandwidth]};
            index_choice(body, th, texts[tx::kQuality], segments, app.quality);
        } else {
            quality_row_disabled(body, th, texts);
        }
    });
}

void settings_privacy(app::App& app, Ui& ui, const Theme& th) {
    const Texts& texts = texts_for(app.lang);
    // Empty means the switch was not flipped in this frame; otherwise it holds the new value.
    // Turning it on gives true and one AllowOpen{true} after the card is drawn, while a frame
    // without a flip sends nothing.
    std::optional<bool> allow_open;
    bool delete_chat = false, delete_recents = false;
    section_card(ui, th, kRowSpacing, [&](Ui& body) {
        card_heading(body, th, Icon::Shield, texts[tx::kPrivacy]);
        bool changed = false;
        toggle_row(body, th, texts[tx::kSaveChatHistory], texts[tx::kSaveChatHistoryNote],
                   app.chat_history, changed);
        if (real_mode(app)) {
            // The flag is shared with the chat history row above. Without this reset, a flip of
            // that row could be taken for one of the passwordless switch and send a command for a
            // value that did not change.
            changed = false;
            toggle_row(body, th, texts[tx::kAllowPasswordless], texts[tx::kAllowPasswordlessNote],
                       app.allow_open, changed);
            if (changed) allow_open = app.allow_open;
        }
        body.horizontal_wrapped([&](Ui& row) {
            row.set_spacing({8, 8});
            delete_chat = app_button(row, th, texts[tx::kDeleteChatHistory], Icon::ChatBubble,
                                     ButtonKind::Secondary, true, 0, 32)
                              .clicked;
            delete_recents = app_button(row, th, texts[tx::kDeleteRecents], Icon::Link,
                                        ButtonKind::Secondary, true, 0, 32)
                                 .clicked;
        });
        note_label(body, th.text_muted, texts[tx::kRecordsKeptNote]);
    });
    if (allow_open) app::send_net_cmd(app, cmd::AllowOpen{*allow_open});
    // An open dialog is replaced; nothing is deleted before the user confirms.
    if (delete_chat)
        confirm_delete(app, texts, tx::kDeleteChatHistoryQuestion, tx::kDeleteChatHistoryWarning,
                       app::confirm::DeleteChatHistory{});
    // Checked after the chat button, so if both flags were ever set in one frame, this dialog
    // would replace the one just opened.
    if (delete_recents)
        confirm_delete(app, texts, tx::kDeleteRecentsQuestion, tx::kDeleteRecentsWarning,
                       app::confirm::DeleteRecents{});
}

// The result starts out all false on each call, so a click is reported only by the call that saw
// it; a caller that drops the return value loses the click.
AdvancedAsks settings_advanced(app::App& app, Ui& ui, const Theme& th) {
    const Texts& texts = texts_for(app.lang);
    const bool live = !real_mode(app);
    AdvancedAsks asks;
    section_card(ui, th, kRowSpacing, [&](Ui& body) {
        card_heading(body, th, Icon::Sliders, texts[tx::kAdvanced]);
        if (live) {
            // As with quality, the position is the stored value: 0 is errors and 3 is full detail.
            const std::string_view segments[4] = {texts[tx::kLogError], texts[tx::kLogWarning],
                                                  texts[tx::kLogInfo], texts[tx::kLogDetail]};
            index_choice(body, th, texts[tx::kLogLevel], segments, app.log_level);
        } else {
            log_level_row_disabled(body, th, texts);
        }
        body.horizontal([&](Ui& row) {
            // Restart gets `live` where the folder button gets true, so its state depends on the
            // mode while the log folder can be opened in both.
            asks.restart = app_button(row, th, texts[tx::kRestartService], Icon::Refresh,
                                      ButtonKind::Secondary, live, 0, 32)
                               .clicked;
            asks.log_folder = app_button(row, th, texts[tx::kOpenLogFolder], Icon::Folder,
                                         ButtonKind::Secondary, true, 0, 32)
                                  .clicked;
        });
    });
    return asks;
}

}  // namespace tavro::ui::settings
