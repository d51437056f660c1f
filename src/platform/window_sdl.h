#pragma once
// The SDL2 window host: video start-up, the window itself, its icon, and the error
// message box that fatal reports show.
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "platform/image.h"

namespace tavro {

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

// Makes fatal reports show an SDL error box captioned "Tavro" (once per process).
void install_fatal_message_box();

// Starts SDL's video subsystem (counted: each success needs one sdl_video_stop) and
// installs the SDL message box as the fatal-report box. The window class is "Tavro", and
// SDL installs no signal handlers of its own (the program ends on SIGTERM and SIGINT
// through its exit path). Main thread only.
Status sdl_video_start();
void sdl_video_stop();

// Fails, naming the missing display, when SDL runs on its offscreen or dummy driver
// without SDL_VIDEODRIVER asking for it: SDL falls back to them when there is no X
// display, and a window there is invisible. Needs the video subsystem.
Status require_real_display();

// Holds the video subsystem for a scope.
class SdlVideo {
  public:
    SdlVideo() : st_(sdl_video_start()) {}
    ~SdlVideo() {
        if (st_) sdl_video_stop();
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    const Status& status() const { return st_; }

  private:
    Status st_;
};

struct WindowParams {
    std::string title = "Tavro";
    RgbaImage icon;                     // none when empty
    int width = 1280, height = 800;     // client size in pixels
    int min_width = 0, min_height = 0;  // 0 = no minimum
    std::uint32_t flags = 0;            // extra SDL_WINDOW_* flags (renderer needs)
    bool hidden = true;                 // shown after the first presented frame
};

// Needs the video subsystem (SdlVideo).
Result<SdlWindowPtr> create_window(const WindowParams& params);

bool set_window_icon(SDL_Window* w, const RgbaImage& icon);

// The window's X11 id; 0 on another driver or when SDL cannot tell.
std::uintptr_t native_window_of(SDL_Window* w);

// The union of every display's bounds (window units); nothing when SDL knows none.
std::optional<SDL_Rect> virtual_screen();

// A requested inner size in points made safe for a window: NaN gives the default,
// zero or negative the minimum, and anything else is held within [minimum, 8192].
// create_window further keeps the window within the screen.
std::pair<float, float> sane_inner_size(std::optional<std::pair<float, float>> requested,
                                        std::pair<float, float> fallback,
                                        std::pair<float, float> minimum);

}  // namespace tavro
