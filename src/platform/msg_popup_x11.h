#pragma once
// The desktop notification card for an unseen chat message: an override-redirect X11
// window on a thread of its own ("tavro-msgpopup") with its own Display, placed in the
// bottom-right corner of the work area of the main window's monitor, never taking the
// focus. The GUI thread only calls show() and take_click(); the thread paints with
// PopupPainter, hides the card after its timeout or a click, and calls the wake callback
// after a click on the body so the GUI can raise itself and open that chat.
//
// No X header here (see x11_display.h).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "platform/popup_paint.h"
#include "platform/x11_display.h"

namespace tavro::platform {

// What one notification shows. The texts arrive already shortened by the caller.
struct PopupContent {
    std::string title;
    std::string detail;
    std::string message;
    std::string hint;
    std::uint32_t sid = 0;                     // the session a click opens
    std::optional<unsigned long> main_window;  // X window id of the main window, when known
    std::optional<PopupColors> colors;         // night colours when absent
};

// A click on the card body: the session to open and the X server time of the release,
// which the raise of the main window must carry.
struct PopupClick {
    std::uint32_t sid = 0;
    unsigned long x_time = 0;
};

struct MsgPopupOptions {
    PopupFonts fonts;
    // The mascot silhouette as an N × N coverage mask; unset or empty: no mascot.
    std::function<std::vector<std::uint8_t>(int n)> mascot_mask;
    // Called on the popup thread after a body click has been recorded.
    std::function<void()> wake;
    std::chrono::milliseconds visible_for{6000};
    std::string display;  // empty: $DISPLAY
};

class MsgPopup {
  public:
    explicit MsgPopup(MsgPopupOptions options);
    // Stops and joins the thread; the window goes with its connection.
    ~MsgPopup();
    MsgPopup(const MsgPopup&) = delete;
    MsgPopup& operator=(const MsgPopup&) = delete;

    // Shows `content` for the timeout, replacing what is shown and restarting the timeout.
    // Starts the thread on the first call; a show before the window exists is shown once
    // it does. Returns at once.
    void show(PopupContent content);

    // The click recorded since the last call, if any.
    std::optional<PopupClick> take_click();

    // The card's X window, once the thread has made it.
    std::optional<unsigned long> window() const;
    // Shows carried out on the screen so far.
    std::uint64_t shows() const { return shows_.load(); }

    // Writes the picture last put on the screen as a PNG.
    Status snapshot_png(const std::string& path) const;

  private:
    struct Shared;
    void run();

    MsgPopupOptions opts_;
    std::unique_ptr<Shared> sh_;
    std::atomic<std::uint64_t> shows_{0};
    std::once_flag started_;
    std::thread thread_;
};

// Brings the main window forward after a card click, from the GUI thread: asks the window
// manager (_NET_ACTIVE_WINDOW, source indication 1: an application, with the click's
// time so focus-stealing prevention lets it through); with no window manager, maps,
// raises and focuses it directly. Opens and closes its own connection.
void raise_window_x11(unsigned long window, unsigned long x_time, const std::string& display = {});

// Where the card goes: pure, for the window code and tests.
using ScreenRect = OutputRect;
struct MonitorInfo {
    ScreenRect rect;
    bool primary = false;
};

// The monitor of the main window (the one it overlaps most) unless it is minimised or
// unknown, else the primary one (else the one at 0,0, else the first); its part of the
// work area, or the whole monitor when there is no work area or it misses the monitor.
ScreenRect popup_work_area(const std::vector<MonitorInfo>& monitors,
                           std::optional<ScreenRect> main_window, bool main_minimised,
                           std::optional<ScreenRect> work_area, ScreenRect whole_screen);

}  // namespace tavro::platform
