/*
 * Builds the notification card from the core's shared record and brings clicks on it back to the
 * main window. start_popup must run first, since until then show_popup does nothing and take_click
 * reports no click. Text and window handle are read under state_mu, the repaint callback under
 * wake_mu, and neither lock is held while a call leaves this class.
 */
#include "ui/host/desktop_notifier.h"

#include "app/notify_sound.h"
#include "ui/art/silhouette.h"
#include "ui/toolkit/fonts.h"

namespace tavro::ui {

bool DesktopNotifier::start_popup(std::shared_ptr<app::PopupShared> popup) {
    shared_ = std::move(popup);
    platform::MsgPopupOptions o;
    o.fonts = {font_file(FontFamily::Proportional), font_file(FontFamily::Bold),
               font_file(FontFamily::Monospace)};
    o.mascot_mask = [](int n) { return rasterize_mascot_mask(static_cast<unsigned>(n)); };
    // After a click the GUI wakes through the context the core stored with the content.
    o.wake = [shared = shared_] {
        std::function<void()> repaint;
        {
            std::lock_guard lk(shared->wake_mu);
            if (shared->wake_ctx) repaint = shared->wake_ctx->repaint;
        }
        // Called on a copy after wake_mu is released, so a callback that takes the same lock
        // cannot deadlock.
        if (repaint) repaint();
    };
    popup_ = std::make_unique<platform::MsgPopup>(std::move(o));
    return true;
}

void DesktopNotifier::show_popup(std::uintptr_t) {
    if (!popup_ || !shared_) return;
    platform::PopupContent c;
    {
        std::lock_guard lk(shared_->state_mu);
        c.title = shared_->title;
        c.detail = shared_->detail;
        c.message = shared_->message;
        c.hint = shared_->hint;
        c.sid = shared_->open_sid;
        if (shared_->main_window) c.main_window = static_cast<unsigned long>(shared_->main_window);
        // Without colours from the core, c.colors keeps its default.
        if (shared_->has_colors) {
            platform::PopupColors colors;
            for (std::size_t i = 0; i < colors.size(); ++i)
                colors[i] = {shared_->colors[i].r, shared_->colors[i].g, shared_->colors[i].b};
            c.colors = colors;
        }
    }
    popup_->show(std::move(c));
}

void DesktopNotifier::play_sound(std::uint64_t choice, const std::string& file) {
    play_notification_sound(choice, file);
}

std::optional<std::uint32_t> DesktopNotifier::take_click() {
    if (!popup_) return std::nullopt;
    auto click = popup_->take_click();
    if (!click) return std::nullopt;
    std::uintptr_t main_window = 0;
    {
        std::lock_guard lk(shared_->state_mu);
        main_window = shared_->main_window;
    }
    // With the click's own time, so the window manager lets the window come forward.
    if (main_window)
        platform::raise_window_x11(static_cast<unsigned long>(main_window), click->x_time);
    return click->sid;
}

}  // namespace tavro::ui
