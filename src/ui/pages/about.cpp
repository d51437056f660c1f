// The About card, the last of the Settings page: the mascot (five quick taps spray ink),
// the wordmark with its blinking cursor, version and tagline, the update check, the
// credits and the notes. The update check is started here and taken by the core; the
// button stays disabled while one runs, whoever started it.
#include <string>

#include "app/addresses.h"
#include "app/update_release.h"
#include "ui/art/mascot.h"
#include "ui/art/silhouette.h"
#include "ui/pages/settings_cards.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/settings_rows.h"

namespace tavro::ui::settings {

namespace {

// The maker's name and contact on the credits line.
constexpr std::string_view kMakerName = "Tavro";
constexpr std::string_view kContactUser = "hello";

void about_label(Ui& ui, Rgba color, std::string_view text) {
    ui.label(text, proportional(13.5f), color);
}

void about_title(Ui& ui, const Theme& th, double t, const Texts& texts) {
    ui.vertical([&](Ui& col) {
        col.set_spacing_y(2);
        const Rect box = col.allocate({130, 30});
        draw_wordmark(col.painter(), col.tk().fonts, th, box.min.x, box.center().y, 24, t);
        std::string version(texts[tx::kVersion]);
        version += ' ';
        version += kOwnVersion;
        version += " \xC2\xB7 ";
        version += texts[tx::kRemoteDesktopAndSupport];
        note_label(col, th.text_muted, version);
        col.label(texts[tx::kTagline], semibold(13.0f), th.text_muted);
    });
}

void about_header(Ui& ui, const Theme& th, double t, app::App& app, const Texts& texts) {
    ui.horizontal_centered([&](Ui& row) {
        const Response m = row.allocate_exact({84, 76}, Sense::clicks());
        const double still = th.reduce_motion ? 0.0 : t;
        draw_mascot(row.painter(), m.rect, MascotMood::Showcase, th.bg, th.text_muted, still);
        if (m.hovered) row.tk().set_cursor(Cursor::PointingHand);
        if (m.clicked) app::mascot_tap(app, t);
        about_title(row, th, still, texts);
    });
}

void check_updates_button(Ui& ui, const Theme& th, std::string_view label, app::App& app,
                          double now) {
    const bool idle = !app.update_check_rx.has_value();
    if (!app_button(ui, th, label, Icon::Refresh, ButtonKind::Secondary, idle, 0, 32).clicked)
        return;
    // A check that could not start is a failed check, said as one (preview mode, which
    // has no network, starts none and says nothing).
    if (!app::start_manual_update_check(app) && !app.preview && !app.update_check_rx)
        app::push_toast_text(app.toasts, texts_for(app.lang)[tx::kUpdateCheckFailed],
                             app::ToastKind::Warning, now);
}

void about_update_block(Ui& ui, const Theme& th, const Texts& texts, app::App& app, double now) {
    ui.horizontal_centered([&](Ui& row) {
        section_label(row, th.text_muted, texts[tx::kDeveloper]);
        row.right_to_left([&](Ui& right) {
            check_updates_button(right, th, texts[tx::kCheckForUpdates], app, now);
        });
    });
}

}  // namespace

void about_section(Ui& ui, const Theme& th, double t, app::App& app, const Texts& texts) {
    about_header(ui, th, t, app, texts);
    separator_line(ui, th.border);
    about_update_block(ui, th, texts, app, t);
    std::string credits(kMakerName);
    credits += " \xC2\xB7 ";
    credits += kContactUser;
    credits += '@';
    credits += app::builtin_web_host();
    about_label(ui, th.text_muted, credits);
    separator_line(ui, th.border);
    section_label(ui, th.text_muted, texts[tx::kThirdPartyComponents]);
    about_label(ui, th.text_muted, texts[tx::kThirdPartyList]);
    // No note about a graphics library beside the program: on this system one found
    // there is not loaded in place of the driver's.
    about_label(ui, th.text_muted, texts[tx::kRelayEncryptedNote]);
}

}  // namespace tavro::ui::settings
