// The preview connection and the preview transfers.
#include "ui/shell/preview_sim.h"

#include <algorithm>

#include "app/texts.h"

namespace tavro::ui {

// Plays out connections and transfers in preview mode. tick_outgoing stamps a pending connect on
// its first frame and, after kPreviewConnectSeconds, turns it into an open session; outside
// preview or in shot mode it stays pending. Its result is true while a repaint is needed.
// tick_preview_transfers moves transfers from queued to delivered.
bool tick_outgoing(app::App& app, double now) {
    if (!app.outgoing) return false;
    if (app.outgoing->started < 0) app.outgoing->started = now;
    if (!(now - app.outgoing->started >= kPreviewConnectSeconds) || !app.preview || app.shot)
        return true;
    app::PendingConnect done = std::move(*app.outgoing);
    app.outgoing.reset();
    app::SessionEntry e;
    e.peer_name = std::move(done.peer_name);
    e.state = 0;
    e.latency_ms = 24;
    e.peer_id = done.peer_id;
    e.control = true;
    app.sessions.push_back(std::move(e));
    app.selected_session = app.sessions.size() - 1;
    app.page = Page::Sessions;
    app.page_changed_at = now;
    app::push_toast_text(app.toasts, texts_for(app.lang)[tx::kConnectedSessionOpened],
                         app::ToastKind::Success, now);
    return true;
}

std::optional<double> tick_preview_transfers(app::App& app, double now) {
    if (!app.preview || app.shot) return std::nullopt;
    // A long pause between frames counts as half a second at most, so ten idle seconds add 0.02 of
    // progress, not 0.4.
    const double dt = std::clamp(now - app.transfers_ticked_at, 0.0, 0.5);
    app.transfers_ticked_at = now;
    auto sending = [](const app::TransferEntry& t) {
        return std::holds_alternative<app::transfer::Carrying>(t.state);
    };
    // One queued transfer starts, and only when none is being carried.
    if (std::none_of(app.transfers.begin(), app.transfers.end(), sending)) {
        auto q = std::find_if(app.transfers.begin(), app.transfers.end(), [](const auto& t) {
            return std::holds_alternative<app::transfer::Queued>(t.state);
        });
        if (q != app.transfers.end()) q->state = app::transfer::Carrying{0.0f};
    }
    bool moving = false;
    for (app::TransferEntry& t : app.transfers) {
        auto* c = std::get_if<app::transfer::Carrying>(&t.state);
        if (!c) continue;
        c->progress += static_cast<float>(dt * 0.04);
        if (c->progress >= 1.0f)
            t.state = app::transfer::Delivered{};
        else
            moving = true;
    }
    // Timed frames are requested only where the progress is visible.
    if (moving && app.page == Page::Transfer) return 0.1;
    return std::nullopt;
}

}  // namespace tavro::ui
