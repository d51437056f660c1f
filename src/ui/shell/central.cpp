// Central panel and page router.
#include "ui/shell/central.h"

#include <cmath>

#include "app/texts.h"
#include "ui/pages/chat.h"
#include "ui/pages/home.h"
#include "ui/pages/sessions.h"
#include "ui/pages/settings.h"
#include "ui/pages/transfer.h"
#include "ui/shell/bars.h"
#include "ui/widgets/digits.h"

namespace tavro::ui {

namespace {

// Draws the current page under its header and animates the change from one page to the next.
// central_panel turns the time since app.page_changed_at into an eased fraction, which sets both
// the offset of the child area and the opacity page_router gives it. A page switched without
// renewing that time appears at once, with no animation.
constexpr std::uint32_t kSessionCapacity = 8;

}  // namespace

// Without a network state the preview list is counted; with one, a filled view slot and an empty
// host slot give 1.
std::uint32_t sessions_in_use(const app::App& app) {
    if (!app.net) return static_cast<std::uint32_t>(app.sessions.size());
    return (app.net->view_slot ? 1u : 0u) + (app.net->host_slot ? 1u : 0u);
}

std::string page_subtitle(const app::App& app) {
    const Texts& tx = texts_for(app.lang);
    switch (app.page) {
        case Page::Home:
            return std::string(tx[tx::kYourIdAndComputer]);
        case Page::Sessions:
            return format_thousands(sessions_in_use(app)) + " / " +
                   format_thousands(kSessionCapacity) + " " + std::string(tx[tx::kArmsInUse]);
        case Page::Transfer:
            return std::string(tx[tx::kArmToArmFileTransfer]);
        case Page::Chat:
            return std::string(tx[tx::kInSessionMessaging]);
        case Page::Settings:
            break;
    }
    return std::string(tx[tx::kAppearanceSecurityConnection]);
}

// Halfway, at 0.08 s, t is 0.5 and the result 1 - 0.125 = 0.875. A `now` before `changed_at`
// counts as the start.
float page_transition(double now, double changed_at, bool reduce_motion) {
    if (reduce_motion) return 1.0f;
    const double t = std::clamp(std::max((now - changed_at) / 0.16, 0.0), 0.0, 1.0);
    return ease_out_cubic(static_cast<float>(t));
}

void central_panel(app::App& app, ShellPort& port, Ui& ui, const Theme& theme, double now) {
    const Texts& tx = texts_for(app.lang);
    // A click on the theme switch changes app.dark here, but `theme` is already built, so the rest
    // of this frame keeps the old colours.
    page_header(ui, theme, tx, app.page, page_subtitle(app), app.dark);
    ui.add_space(10);
    // Keeps frames coming while the animation runs, and stops asking once it is over. The 0.16
    // must stay equal to the one in page_transition.
    if (!theme.reduce_motion && (now - app.page_changed_at) / 0.16 < 1.0)
        port.toolkit().request_repaint();
    const float eased = page_transition(now, app.page_changed_at, theme.reduce_motion);
    // After the space the next item takes no spacing: the page starts at the cursor.
    const Rect room{{ui.max_rect().min.x, ui.cursor().y}, ui.max_rect().max};
    // The area moves without changing size: at 0.875 it still sits 1.75 points low, and at 1 it is
    // in place.
    const Rect moved = room.translate({0, (1.0f - eased) * 14.0f});
    ui.child_rect(moved, Layout::top_down(),
                  [&](Ui& child) { page_router(eased, app, port, child, theme, now); });
}

void page_router(float fade, app::App& app, ShellPort& port, Ui& ui, const Theme& theme,
                 double now) {
    // Clamping would let a NaN through, so a fade that is not finite leaves the opacity as it was.
    if (std::isfinite(fade)) ui.set_opacity(std::clamp(fade, 0.0f, 1.0f));
    switch (app.page) {
        case Page::Home:
            home_view(app, port, ui, theme, now);
            break;
        case Page::Sessions:
            sessions_page(app, port, ui, theme, now);
            break;
        case Page::Transfer:
            transfer_view(app, port, ui, theme, now);
            break;
        case Page::Chat:
            chat_view(app, port, ui, theme, now);
            break;
        case Page::Settings:
            settings_page(app, port, ui, theme, now);
            break;
    }
}

}  // namespace tavro::ui
