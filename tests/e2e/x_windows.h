#pragma once
// What the X server knows of our windows (Xlib stays in its own source: its macros clash
// with the program's names).
#include <string>

struct _XDisplay;

namespace tavro::testing {

// "res_name/res_class" of the top-level window titled "Tavro", or empty.
std::string tavro_window_class();

// Listens, from its construction on, for the messages windows send the window manager
// through the root window (Xvfb runs none, so nothing carries them out).
class WmRequests {
  public:
    WmRequests();
    ~WmRequests();
    WmRequests(const WmRequests&) = delete;
    WmRequests& operator=(const WmRequests&) = delete;
    // True once the window titled "Tavro" has asked to be made full screen; waits at most
    // `timeout_ms`.
    bool tavro_asked_fullscreen(int timeout_ms);

  private:
    _XDisplay* d_ = nullptr;
};

}  // namespace tavro::testing
