// The General, Notifications and Security cards of the Settings page. Planned settings
// are live only in preview mode and read "soon" with a link; the notification rows are
// live in both. The sound-file chooser runs on its own thread and its answer is taken
// here, before the Notifications card, in the first frame after it arrived.
#include <filesystem>
#include <optional>
#include <string>

#include "app/notify_sound.h"
#include "app/sound_chooser.h"
#include "core/wake.h"
#include "ui/pages/settings_cards.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/form.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui::settings {

namespace {

// Draws three settings cards whose rows write straight into App, and runs the sound-file dialog
// without holding up the page. A click on the file chip starts a chooser that is kept in
// app.sound_chooser; later calls of settings_notifications poll it before drawing, and a returned
// path becomes the current sound. Starting the chooser, removing an allowed ID and showing the
// password toast are only noted while a card is drawn and carried out after it. With a network
// link, the Security card shows placeholder rows in place of its controls.
constexpr std::size_t kSoundChips[] = {tx::kSoundDrop, tx::kSoundDoubleTone, tx::kSoundSoft,
                                       tx::kSoundSystemDefault, tx::kChooseFile};
// A chip's position in kSoundChips is also the value stored in app.sound_choice, so kChooseFile
// has to sit at the index equal to SoundChoice::CustomFile. A chip inserted before it would shift
// both that match and the meaning of stored choices.
constexpr std::uint64_t kCustomFile = static_cast<std::uint64_t>(SoundChoice::CustomFile);

void language_row(Ui& ui, const Theme& th, const Texts& texts, Lang& lang) {
    ui.horizontal_centered([&](Ui& row) {
        row.label(texts[tx::kLanguage], row_label_font(), th.text, false);
        row.right_to_left([&](Ui& right) {
            // The names of the languages read the same in both languages.
            const std::string_view names[] = {"Türkçe", "English"};
            // Segment 0 is Turkish and 1 is English; a value other than Lang::En shows as Turkish.
            std::size_t selected = lang == Lang::En ? 1 : 0;
            // The new language is stored at once, but settings_general fetched its texts before
            // this row, so the rest of the General card finishes in the old language. Cards that
            // look up their texts later in the frame already use the new one.
            if (segmented_control(right, th, names, selected))
                lang = selected == 1 ? Lang::En : Lang::Tr;
        });
    });
}

// Takes the chooser's answer once it is there: a chosen file becomes the sound; a
// cancelled dialog changes nothing; a system without a chooser program says so.
void take_sound_choice(app::App& app, double now) {
    if (!app.sound_chooser) return;
    std::optional<SoundChooserResult> answer = app.sound_chooser->try_take();
    // No answer yet means the dialog is still open: the chooser stays where it is and is asked
    // again on the next call.
    if (!answer) return;
    // Frees the slot, since start_sound_chooser refuses to open another dialog while it is filled.
    // The answer is a separate local object, so it can still be used below.
    app.sound_chooser.reset();
    if (answer->path) {
        // File and choice are set together and only when a path came back, so a cancelled dialog
        // leaves the earlier chip and file as they were.
        app.sound_file = std::move(*answer->path);
        app.sound_choice = kCustomFile;
    } else if (answer->unavailable) {
        app::push_toast_text(app.toasts, texts_for(app.lang)[tx::kNotAvailableYet],
                             app::ToastKind::Info, now);
    }
}

void start_sound_chooser(app::App& app, app::GuiPort& gui) {
    if (app.sound_chooser) return;  // one dialog at a time
    // The wake slot carries the window's repaint callback to the chooser, which works on another
    // thread. Without a repaint the answer could wait until something else caused a frame, because
    // it is only collected while the page is drawn.
    WakeSlot wake;
    set_repaint_callback(wake, gui.context().repaint);
    app.sound_chooser = SoundChooser::start(std::move(wake));  // none: the page stays usable
}

// The last path component as shown under the chips; empty for a path without one.
std::string file_name_of(const std::string& path) {
    // For example, /tmp/ding.wav is shown as ding.wav.
    return std::filesystem::path(path).filename().string();
}

// Returns true when "Choose file…" was clicked.
bool sound_block(app::App& app, Ui& ui, const Theme& th, const Texts& texts) {
    bool choose = false;
    ui.vertical([&](Ui& block) {
        block.set_spacing_y(8);
        block.label(texts[tx::kNotificationSound], row_label_font(), th.text);
        block.horizontal_wrapped([&](Ui& chips) {
            chips.set_spacing({8, 8});
            for (std::size_t i = 0; i < std::size(kSoundChips); ++i) {
                const Response r = option_chip(chips, th, texts[kSoundChips[i]], kNoIcon,
                                               app.sound_choice == i, std::nullopt);
                // Plain chips take effect immediately, even while a file dialog is open. If Soft
                // is clicked (choice 2) and the dialog then returns a file, take_sound_choice
                // overwrites the 2 with the custom-file value.
                if (!r.clicked) continue;
                if (i == kCustomFile)
                    choose = true;  // chosen only once a file is
                else
                    app.sound_choice = i;
            }
        });
        // sound_file keeps its path when another chip is picked, so the name is merely hidden
        // then, not forgotten.
        if (app.sound_choice == kCustomFile && !app.sound_file.empty())
            note_label(block, th.text_muted, file_name_of(app.sound_file));
        const bool listen = app_button(block, th, texts[tx::kListen], Icon::Play,
                                       ButtonKind::Secondary, true, 0, 32)
                                .clicked;
        // The notifier may be absent, in which case the click does nothing. The chips were handled
        // above, so a choice made earlier in this call is the one played.
        if (listen && app.services.notifier)
            app.services.notifier->play_sound(app.sound_choice, app.sound_file);
    });
    return choose;
}

// `toast` is only ever set to true here and never cleared, so the caller has to start it at false.
void permanent_password_row(Ui& ui, const Theme& th, const Texts& texts, bool access_on,
                            bool& toast) {
    ui.horizontal_centered([&](Ui& row) {
        row.vertical([&](Ui& col) {
            col.label(texts[tx::kPermanentPassword], row_label_font(), th.text);
            note_label(col, th.text_muted, texts[tx::kPermanentPasswordNote]);
        });
        row.right_to_left([&](Ui& right) {
            if (app_button(right, th, texts[tx::kChange], kNoIcon, ButtonKind::Secondary, access_on,
                           0, 32)
                    .clicked)
                toast = true;
        });
    });
}

// "{name} · {id}  ×"
std::string allowed_id_label(const app::AllowedId& entry) {
    return entry.name + " \xC2\xB7 " + app::format_peer_id(entry.id) + "  \xC3\x97";
}

// Returns the position of the chip clicked last in this frame.
std::optional<std::size_t> allowed_ids_list(app::App& app, Ui& ui, const Theme& th,
                                            const Texts& texts) {
    std::optional<std::size_t> remove;
    ui.vertical([&](Ui& col) {
        col.set_spacing_y(8);
        col.label(texts[tx::kAllowedIds], row_label_font(), th.text);
        if (app.allowed_ids.empty()) note_label(col, th.text_muted, texts[tx::kListIsEmpty]);
        col.horizontal_wrapped([&](Ui& chips) {
            chips.set_spacing({8, 8});
            for (std::size_t i = 0; i < app.allowed_ids.size(); ++i) {
                const Response r = option_chip(chips, th, allowed_id_label(app.allowed_ids[i]),
                                               kNoIcon, false, std::nullopt);
                hover_text(chips, r, texts[tx::kRemoveFromList]);
                // The whole chip is the click target; the × is just part of its label. Only the
                // position is noted, because erasing here would shift the entries while the loop
                // is still drawing them.
                if (r.clicked) remove = i;
            }
        });
    });
    return remove;
}

}  // namespace

void settings_general(app::App& app, Ui& ui, const Theme& th) {
    const Texts& texts = texts_for(app.lang);
    const bool live = !real_mode(app);
    section_card(ui, th, kRowSpacing, [&](Ui& body) {
        card_heading(body, th, Icon::Gear, texts[tx::kGeneral]);
        language_row(body, th, texts, app.lang);
        planned_switch(body, th, texts, live, tx::kStartOnSignIn, tx::kStartOnSignInNote,
                       app.autostart);
        planned_switch(body, th, texts, live, tx::kMinimiseToTray, tx::kMinimiseToTrayNote,
                       app.tray_min);
    });
}

void settings_notifications(app::App& app, app::GuiPort& gui, Ui& ui, const Theme& th, double now) {
    // Runs before any row is drawn so that a newly chosen file is already reflected by the chips
    // and the file name in this frame.
    take_sound_choice(app, now);
    const Texts& texts = texts_for(app.lang);
    bool choose = false;
    section_card(ui, th, kRowSpacing, [&](Ui& body) {
        card_heading(body, th, Icon::ChatBubble, texts[tx::kNotifications]);
        bool changed = false;  // the fields are all that matter
        toggle_row(body, th, texts[tx::kShowMessageNotifications],
                   texts[tx::kShowMessageNotificationsNote], app.msg_notify, changed);
        toggle_row(body, th, texts[tx::kPlaySound], texts[tx::kPlaySoundNote], app.msg_sound,
                   changed);
        const bool enabled = app.msg_sound;  // as the switch above left it
        // Two nested scopes confine the dimming and the disabling to the sound block. The sound
        // switch above is drawn on `body` itself, so it stays usable and can turn the block on
        // again.
        body.scope([&](Ui& faded) {
            if (!enabled) faded.set_opacity(0.5f);
            faded.scope([&](Ui& deaf) {
                if (!enabled) deaf.disable();
                choose = sound_block(app, deaf, th, texts);
            });
        });
    });
    if (choose) start_sound_chooser(app, gui);
}

void settings_security(app::App& app, Ui& ui, const Theme& th, double now) {
    const Texts& texts = texts_for(app.lang);
    const bool live = !real_mode(app);
    std::optional<std::size_t> remove;
    bool toast = false;
    section_card(ui, th, kRowSpacing, [&](Ui& body) {
        card_heading(body, th, Icon::Shield, texts[tx::kSecurity]);
        if (!live) {
            // These are the planned settings in the order of the live rows below, without the
            // allowed-ID list. A new planned setting has to be added in both places.
            for (const auto& [label, note] :
                 {std::pair{tx::kPermanentAccess, tx::kAllowReachingWhileAway},
                  std::pair{tx::kPermanentPassword, tx::kPermanentPasswordNote},
                  std::pair{tx::kAskOnEveryConnection, tx::kAskOnEveryConnectionNote},
                  std::pair{tx::kKnownIdsOnly, tx::kKnownIdsOnlyNote},
                  std::pair{tx::kTwoStepVerification, tx::kTwoStepVerificationNote}})
                soon_row(body, th, texts[tx::kSoon], texts[label], texts[note]);
            // Leaves only the body callback, not settings_security. `remove` and `toast` still
            // have their starting values, so the steps after the card do nothing.
            return;
        }
        planned_switch(body, th, texts, live, tx::kPermanentAccess, tx::kAllowReachingWhileAway,
                       app.permanent_access);
        // Reads permanent_access after the switch above had its chance to change it, so the Change
        // button follows a flip within the same frame.
        permanent_password_row(body, th, texts, app.permanent_access, toast);
        planned_switch(body, th, texts, live, tx::kAskOnEveryConnection,
                       tx::kAskOnEveryConnectionNote, app.ask_every_time);
        planned_switch(body, th, texts, live, tx::kKnownIdsOnly, tx::kKnownIdsOnlyNote,
                       app.only_known);
        remove = allowed_ids_list(app, body, th, texts);
        planned_switch(body, th, texts, live, tx::kTwoStepVerification,
                       tx::kTwoStepVerificationNote, app.two_factor);
    });
    // One position is held, so at most one entry goes per frame. With three entries, a click on
    // the second gives 1, begin() + 1 is erased and the third moves down to index 1.
    if (remove && *remove < app.allowed_ids.size())
        app.allowed_ids.erase(app.allowed_ids.begin() + static_cast<std::ptrdiff_t>(*remove));
    if (toast)
        app::push_toast_text(app.toasts, texts[tx::kNotAvailableYet], app::ToastKind::Info, now);
}

}  // namespace tavro::ui::settings
