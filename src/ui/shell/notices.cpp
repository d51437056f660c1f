// Update banner, download card and store banner.
#include "ui/shell/notices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/addresses.h"
#include "app/update_release.h"
#include "common/text.h"
#include "ui/art/mascot.h"
#include "ui/shell/plain_widgets.h"
#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

namespace {

// Draws the floating notices and carries out the choice made on the update banner. update_banner
// measures its sentence and buttons, fit_banner_row divides the row between them, and banner_label
// cuts the sentence to its share. The choice goes back to the caller, which hands it to
// apply_update_choice; that takes the offer out of the App and opens the page, notes a time or
// version, or sets up the install question. The store banner and download card only draw, and the
// caller decides when.
constexpr std::uint64_t kLaterSeconds = 259200;  // three days
// The banner keeps this far from the window's sides.
constexpr float kBannerSideGap = 10;
// Used both for the frame and for the room left to the row, so the two can't drift apart.
constexpr Margin kBannerInner{16, 16, 10, 10};
constexpr float kCardContentWidth = 260;

FrameStyle banner_frame(const Theme& th, Stroke stroke, float radius, Margin inner) {
    FrameStyle f;
    f.fill = th.surface;
    f.stroke = stroke;
    f.rounding = Rounding::same(radius);
    f.inner = inner;
    f.shadow = theme_shadow(th.dark);
    return f;
}

// The banner's sentence in at most `max_width`: the version gives way first, so the
// sentence around it keeps saying what the buttons are for; only when even that does not
// fit is the sentence itself cut.
Galley banner_label(Fonts& fonts, std::string_view before, std::string_view version,
                    std::string_view after, FontId font, Rgba color, float max_width) {
    const std::string tail = " " + std::string(after);
    const std::string full = std::string(before) + std::string(version) + tail;
    if (text_width(fonts, full, font) <= max_width)
        return layout_one_line(fonts, full, font, color, std::numeric_limits<float>::infinity());
    // Half a point of slack for sums of the same advances taken in another order.
    const float version_room =
        max_width - text_width(fonts, before, font) - text_width(fonts, tail, font) - 0.5f;
    // Below four widths of "W" too little of the version would be left, so the whole sentence is
    // cut instead. With 300 points, 120 before and 100 after, the version gets 79.5; at 12 per "W"
    // that passes the limit of 48. With 180 before, only 19.5 remain and the full text is cut.
    if (version_room >= 4 * text_width(fonts, "W", font)) {
        const Galley v = layout_one_line(fonts, version, font, color, version_room);
        return layout_one_line(fonts, std::string(before) + v.text() + tail, font, color,
                               max_width);
    }
    return layout_one_line(fonts, full, font, color, max_width);
}

}  // namespace

// Tries three cases in turn: everything fits, the label alone shrinks, or the label is held at its
// minimum and the buttons are capped. Infinity means no bound. With room 632, spacing 8 and four
// buttons, 600 points are left for items. A label of 300 with buttons totalling 350 gets 250, and
// the buttons stay whole.
BannerWidths fit_banner_row(float label, std::span<const float> buttons, float room,
                            float spacing) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // A label and n buttons have n gaps between them, hence one spacing for each button. A window
    // narrower than its gaps gives 0, not a negative width.
    const float rest =
        std::max(room - spacing * static_cast<float>(buttons.size()), 0.0f);  // items only
    float all_buttons = 0;
    for (float b : buttons) all_buttons += b;
    if (label + all_buttons <= rest) return {kInf, kInf};
    // A label shorter than a third of the row reserves only its own width, leaving more to the
    // buttons.
    const float label_min = std::min(label, rest / 3);
    if (all_buttons <= rest - label_min) return {rest - all_buttons, kInf};
    // One cap for all buttons: the narrow ones keep their width, the wide ones share the rest.
    std::vector<float> sorted(buttons.begin(), buttons.end());
    std::sort(sorted.begin(), sorted.end());
    float left = rest - label_min;
    float cap = 0;
    // Goes from narrowest to widest, giving each button an even share of what is left. With 400
    // points for 50, 100, 120 and 180, the shares are 100, 116.7, 125 and 130. The first three
    // fit, and the last sets the cap at 130, which uses up exactly 400. The ascending order
    // matters, since room unused by narrow buttons must be known before a wide one is capped.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const float share = left / static_cast<float>(sorted.size() - i);
        if (sorted[i] > share) {
            cap = share;
            break;
        }
        left -= sorted[i];
        cap = sorted[i];
    }
    return {label_min, std::max(cap, 0.0f)};
}

std::optional<std::string> update_page_link(const app::ReleaseInfo& offer) {
    if (!is_release_path(offer.file)) return std::nullopt;
    return release_link(app::web_host_in_use(), offer.file);
}

app::ConfirmDialog install_update_dialog(const app::ReleaseInfo& offer, const Texts& tx) {
    app::ConfirmDialog d;
    d.title = std::string(tx[tx::kDownloadAndInstallUpdate]);
    d.lines.push_back(std::string(tx[tx::kVersionLabel]) + " v" + offer.version);
    // A size that is empty or only spaces adds no line.
    if (!trim_unicode_space(offer.size).empty())
        d.lines.push_back(std::string(tx[tx::kSizeLabel]) + " " + offer.size);
    d.lines.push_back(std::string(tx[tx::kDownloadRestartContinue]));
    // The action carries the offer itself, because apply_update_choice has already cleared
    // app.update_offer by the time the user answers.
    d.action = app::confirm::InstallUpdate{offer};
    d.danger = false;
    d.mood = app::MascotMood::None;
    return d;
}

std::optional<UpdateBannerChoice> update_banner(app::App& app, ShellPort& port,
                                                const Theme& theme) {
    if (!app.update_offer) return std::nullopt;
    const app::ReleaseInfo offer = *app.update_offer;
    const Texts& tx = texts_for(app.lang);
    AreaOptions o;
    o.id = "tavro_update_banner";
    o.anchor = Anchor::TopCenter;
    o.offset = {0, 10};
    o.order = Order::Foreground;
    o.frame = banner_frame(theme, {1.0f, at_alpha(rgb(0xFF7A59), 150)}, 12, kBannerInner);
    // Must spell the same sentence as banner_label, with one space after the version, since the
    // label's share is worked out from this width.
    std::string text(tx[tx::kNewVersionBefore]);
    text += offer.version;
    text += ' ';
    text += tx[tx::kNewVersionAfter];
    struct Button {
        std::string_view label;
        UpdateBannerChoice choice;
    };
    const Button buttons[] = {{tx[tx::kDownloadAndInstall], UpdateBannerChoice::InstallUpdate},
                              {tx[tx::kDownload], UpdateBannerChoice::OpenPage},
                              {tx[tx::kLater], UpdateBannerChoice::Later},
                              {tx[tx::kSkipThisVersion], UpdateBannerChoice::SkipVersion}};
    // However long the version or the texts, the row stays on screen with its buttons.
    Toolkit& tk = port.toolkit();
    const FontId font = text_style(TextStyle::Body);
    std::vector<float> natural;
    for (const Button& b : buttons) natural.push_back(toolkit_button_width(tk, b.label));
    // What the row itself may use: the window less the side gaps, the frame's inner margins and
    // its stroke on both sides. A window 1000 wide leaves 1000 - 20 - 32 - 2 = 946.
    const float room = tk.screen_rect().width() - 2 * kBannerSideGap - kBannerInner.left -
                       kBannerInner.right - 2 * o.frame.stroke.width;
    const BannerWidths fit =
        fit_banner_row(text_width(tk.fonts, text, font), natural, room, tk.visuals.item_spacing.x);
    std::optional<UpdateBannerChoice> choice;
    area(tk, o, [&](Ui& ui) {
        ui.horizontal_centered([&](Ui& row) {
            // The same spacing that fit_banner_row counted with; a larger one here would push the
            // row past its room.
            row.set_spacing_x(tk.visuals.item_spacing.x);
            row.galley(banner_label(tk.fonts, tx[tx::kNewVersionBefore], offer.version,
                                    tx[tx::kNewVersionAfter], font, theme.text, fit.label));
            for (const Button& b : buttons)
                if (toolkit_button(row, b.label, fit.button_cap).clicked) choice = b.choice;
        });
    });
    return choice;
}

void apply_update_choice(app::App& app, ShellPort& port, UpdateBannerChoice choice) {
    if (!app.update_offer) return;
    // Moving out of an optional leaves it engaged, so the reset is what makes the banner go away.
    // It happens for every choice, even when OpenPage finds no valid link and opens nothing.
    const app::ReleaseInfo offer = std::move(*app.update_offer);
    app.update_offer.reset();
    switch (choice) {
        case UpdateBannerChoice::OpenPage:
            if (auto link = update_page_link(offer)) port.open_link(*link);
            break;
        case UpdateBannerChoice::Later:
            app.update_remind_after =
                static_cast<std::uint64_t>(app::unix_now(app)) + kLaterSeconds;
            break;
        case UpdateBannerChoice::SkipVersion:
            app.update_skip_version = offer.version;
            break;
        case UpdateBannerChoice::InstallUpdate:
            app.confirm = install_update_dialog(offer, texts_for(app.lang));
            break;
    }
}

// Either condition is enough: a store that isn't persistent shows the banner even when no write
// has failed.
bool store_banner_wanted(const app::App& app) {
    return !app.preview && app.store && (app.store->failing->load() || !app.store->persistent);
}

void store_banner(Toolkit& tk, const Theme& theme, const Texts& tx) {
    AreaOptions o;
    o.id = "tavro_store_banner";
    o.anchor = Anchor::BottomCenter;
    o.offset = {0, -12};
    o.order = Order::Foreground;
    o.interactable = false;
    o.frame = banner_frame(theme, {1.0f, theme.warn}, 10, {14, 14, 8, 8});
    area(tk, o, [&](Ui& ui) {
        ui.label(tx[tx::kStoreCannotWrite], text_style(TextStyle::Body), theme.text, false);
    });
}

void download_card(Toolkit& tk, const Theme& theme, const Texts& tx, std::string_view version,
                   double now) {
    tk.request_repaint();
    AreaOptions o;
    o.id = "tavro_update_download_panel";
    o.anchor = Anchor::Center;
    o.order = Order::Foreground;
    // The 28 on each side repeats the frame's left and right margins below, giving 316 in all;
    // change them together.
    o.width = kCardContentWidth + 2 * 28;
    o.frame = banner_frame(theme, {1.0f, theme.border}, 16, {28, 28, 22, 22});
    area(tk, o, [&](Ui& ui) {
        ui.set_min_size({kCardContentWidth, 0});
        ui.centered_column([&](Ui& col) {
            col.set_spacing_y(0);
            const Rect cell = col.allocate({96, 96});
            const Painter p = col.painter();
            p.disc(cell.center(), 46, at_alpha(rgb(0xFF7A59), 14));
            p.disc(cell.center(), 38, at_alpha(rgb(0xFF7A59), 20));
            // With reduced motion the mascot is drawn for time 0 in every frame, so it holds
            // still.
            draw_mascot(p, Rect::from_center_size(cell.center(), {80, 80}), MascotMood::Showcase,
                        theme.bg, theme.text_muted, theme.reduce_motion ? 0.0 : now);
            col.add_space(10);
            col.galley(layout_one_line(tk.fonts, tx[tx::kDownloadingUpdate],
                                       text_style(TextStyle::Body), theme.text, kCardContentWidth));
            if (!version.empty()) {
                col.add_space(2);
                col.galley(layout_one_line(
                    tk.fonts, std::string(tx[tx::kVersionLabel]) + " v" + std::string(version),
                    proportional(12.5f), theme.text_muted, kCardContentWidth));
            }
            col.add_space(12);
            // The bar shows time passing, not bytes received: it fills once every two seconds and
            // starts over. At now = 7.5 the phase is 3.75 and the bar stands at 0.75. The fraction
            // is taken in double, as a float would lose precision once now grows large.
            const double phase = now * 0.5;
            progress_bar(col, 200, static_cast<float>(phase - std::floor(phase)));
        });
    });
}

}  // namespace tavro::ui
