#pragma once
// What the application core calls that other parts of the program provide: the release
// check and the update apply step, the notification popup and sounds, the host-side
// factories and the start of the network thread, and the clock. Construction takes them
// in one record, so tests hand in fakes and the program the real ones.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/records.h"
#include "common/channel.h"
#include "net/clock.h"
#include "net/host_api.h"
#include "net/net_client.h"

namespace tavro::app {

class Updater {
  public:
    virtual ~Updater() = default;
    // Starts one release check on its own thread. Its single result arrives on the
    // receiver, after which `repaint` is called. Nothing when no check can start.
    virtual std::optional<Receiver<UpdateCheckResult>> start_check(
        std::function<void()> repaint) = 0;
    // Starts the download of `release` on its own thread. Its single message arrives on
    // the receiver, after which `repaint` is called. Nothing when no download can start.
    virtual std::optional<Receiver<UpdateMsg>> start_download(const ReleaseInfo&,
                                                              std::function<void()>) {
        return std::nullopt;
    }
    // Installs the downloaded release at `path`, runs `exit_path` (the App's own shutdown)
    // and ends the process; returns only with the reason it could not.
    virtual std::string apply(const std::string& path, const std::function<void()>& exit_path) = 0;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Starts the popup's thread once for the process; false when it could not start.
    virtual bool start_popup(std::shared_ptr<PopupShared> popup) = 0;
    // Shows the popup window with the content in the shared record.
    virtual void show_popup(std::uintptr_t popup_window) = 0;
    // Plays a notification sound without waiting: 0..2 built-in tones, 3 the system
    // sound, 4 the user's file.
    virtual void play_sound(std::uint64_t choice, const std::string& file) = 0;
    // A click on the popup since the last call: its session (0 for none). Nothing by
    // default; the click is then read from the shared record.
    virtual std::optional<std::uint32_t> take_click() { return std::nullopt; }
};

// Starts "tavro-net" with its start record; nothing when the thread cannot start (the
// record is released then).
using NetStarter = std::function<std::optional<std::thread>(NetConfig)>;

struct AppServices {
    std::shared_ptr<Updater> updater;
    std::shared_ptr<Notifier> notifier;
    CaptureFactory capture_factory;
    InjectorFactory injector_factory;
    CursorFactory cursor_factory;
    NetStarter start_net;
    const Clock* clock = nullptr;  // must outlive the App
};

// The program's own services: the update engine over HTTPS, the notification sounds, the
// X11 desktop factories, the real network thread and the system clock. The notification
// card is the GUI host's (it needs the window's fonts); here it never shows.
AppServices default_services();

// Fills what `s` leaves empty with the defaults.
AppServices with_defaults(AppServices s);

// The process-wide popup record, made on first use.
std::shared_ptr<PopupShared> popup_shared();

}  // namespace tavro::app
