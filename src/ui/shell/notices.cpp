// Update banner, download card and store banner.
#include "ui/shell/notices.h"

#include <cmath>

#include "app/addresses.h"
#include "app/update_release.h"
#include "common/text.h"
#include "ui/art/mascot.h"
#include "ui/shell/plain_widgets.h"
#include "ui/toolkit/area.h"

namespace tavro::ui {

namespace {

constexpr std::uint64_t kLaterSeconds = 259200;  // three days

FrameStyle banner_frame(const Theme& th, Stroke stroke, float radius, Margin inner) {
    FrameStyle f;
    f.fill = th.surface;
    f.stroke = stroke;
    f.rounding = Rounding::same(radius);
    f.inner = inner;
    f.shadow = theme_shadow(th.dark);
    return f;
}

}  // namespace

std::optional<std::string> update_page_link(const app::ReleaseInfo& offer) {
    if (!is_release_path(offer.file)) return std::nullopt;
    return release_link(app::web_host_in_use(), offer.file);
}

app::ConfirmDialog install_update_dialog(const app::ReleaseInfo& offer, const Texts& tx) {
    app::ConfirmDialog d;
    d.title = std::string(tx[tx::kDownloadAndInstallUpdate]);
    d.lines.push_back(std::string(tx[tx::kVersionLabel]) + " v" + offer.version);
    if (!trim_unicode_space(offer.size).empty())
        d.lines.push_back(std::string(tx[tx::kSizeLabel]) + " " + offer.size);
    d.lines.push_back(std::string(tx[tx::kDownloadRestartContinue]));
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
    o.frame = banner_frame(theme, {1.0f, at_alpha(rgb(0xFF7A59), 150)}, 12, {16, 16, 10, 10});
    std::optional<UpdateBannerChoice> choice;
    area(port.toolkit(), o, [&](Ui& ui) {
        ui.horizontal_centered([&](Ui& row) {
            std::string text(tx[tx::kNewVersionBefore]);
            text += offer.version;
            text += ' ';
            text += tx[tx::kNewVersionAfter];
            row.label(text, text_style(TextStyle::Body), theme.text, false);
            if (toolkit_button(row, tx[tx::kDownloadAndInstall]).clicked)
                choice = UpdateBannerChoice::InstallUpdate;
            if (toolkit_button(row, tx[tx::kDownload]).clicked)
                choice = UpdateBannerChoice::OpenPage;
            if (toolkit_button(row, tx[tx::kLater]).clicked) choice = UpdateBannerChoice::Later;
            if (toolkit_button(row, tx[tx::kSkipThisVersion]).clicked)
                choice = UpdateBannerChoice::SkipVersion;
        });
    });
    return choice;
}

void apply_update_choice(app::App& app, ShellPort& port, UpdateBannerChoice choice) {
    if (!app.update_offer) return;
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
    o.width = 260 + 2 * 28;
    o.frame = banner_frame(theme, {1.0f, theme.border}, 16, {28, 28, 22, 22});
    area(tk, o, [&](Ui& ui) {
        ui.set_min_size({260, 0});
        ui.centered_column([&](Ui& col) {
            col.set_spacing_y(0);
            const Rect cell = col.allocate({96, 96});
            const Painter p = col.painter();
            p.disc(cell.center(), 46, at_alpha(rgb(0xFF7A59), 14));
            p.disc(cell.center(), 38, at_alpha(rgb(0xFF7A59), 20));
            draw_mascot(p, Rect::from_center_size(cell.center(), {80, 80}), MascotMood::Showcase,
                        theme.bg, theme.text_muted, theme.reduce_motion ? 0.0 : now);
            col.add_space(10);
            col.label(tx[tx::kDownloadingUpdate], text_style(TextStyle::Body), theme.text, false);
            if (!version.empty()) {
                col.add_space(2);
                col.label(std::string(tx[tx::kVersionLabel]) + " v" + std::string(version),
                          proportional(12.5f), theme.text_muted, false);
            }
            col.add_space(12);
            const double phase = now * 0.5;
            progress_bar(col, 200, static_cast<float>(phase - std::floor(phase)));
        });
    });
}

}  // namespace tavro::ui
