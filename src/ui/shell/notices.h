#pragma once
// The three floating notices over the pages: the update banner at the top (install,
// open the download page, later, skip this version), the download card in the middle
// while an update downloads, and the store banner at the bottom while records cannot be
// written to disk. The download page opens only for a release path the update engine
// accepts as a path on the web host.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/app.h"
#include "app/texts.h"
#include "ui/art/theme.h"
#include "ui/shell/shell_port.h"

namespace tavro::ui {

enum class UpdateBannerChoice : std::uint8_t { OpenPage, Later, SkipVersion, InstallUpdate };

// How wide the banner's label and each of its buttons may be in a row of `room` points
// with `spacing` between items, from their natural widths: no bound when all fit; else the
// label gives way first, down to a third of the row, then the buttons are cut to one
// common cap. Whatever is cut ends in "…", and the row stays within `room`.
struct BannerWidths {
    float label;
    float button_cap;
};
BannerWidths fit_banner_row(float label, std::span<const float> buttons, float room, float spacing);

// Draws the banner of `app.update_offer`; the choice made this frame, if any.
std::optional<UpdateBannerChoice> update_banner(app::App& app, ShellPort& port, const Theme& theme);
// What a choice does to the App (every choice removes the offer).
void apply_update_choice(app::App& app, ShellPort& port, UpdateBannerChoice choice);

// The browser link of the offer's file: none unless it is a release path.
std::optional<std::string> update_page_link(const app::ReleaseInfo& offer);

// The confirmation "Download and install update" for an offer.
app::ConfirmDialog install_update_dialog(const app::ReleaseInfo& offer, const Texts& tx);

// Shown while the store cannot keep its records on disk (not in preview mode).
bool store_banner_wanted(const app::App& app);
void store_banner(Toolkit& tk, const Theme& theme, const Texts& tx);

// The download card; asks for a frame every frame while shown.
void download_card(Toolkit& tk, const Theme& theme, const Texts& tx, std::string_view version,
                   double now);

}  // namespace tavro::ui
