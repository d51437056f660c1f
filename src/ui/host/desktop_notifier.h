#pragma once
// The notification card and sounds as the application core asks for them: the card is
// the X11 window of its own thread (platform/msg_popup_x11.h) with the window's fonts and
// the mascot's silhouette, filled from the core's shared popup record; a click on it
// brings the main window forward and is handed to the next frame.
#include <memory>
#include <mutex>

#include "app/services.h"
#include "platform/msg_popup_x11.h"

namespace tavro::ui {

class DesktopNotifier final : public app::Notifier {
  public:
    bool start_popup(std::shared_ptr<app::PopupShared> popup) override;
    void show_popup(std::uintptr_t popup_window) override;
    void play_sound(std::uint64_t choice, const std::string& file) override;
    std::optional<std::uint32_t> take_click() override;

  private:
    std::shared_ptr<app::PopupShared> shared_;
    std::unique_ptr<platform::MsgPopup> popup_;
};

}  // namespace tavro::ui
