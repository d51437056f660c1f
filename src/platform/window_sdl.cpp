// SDL_syswm.h pulls in Xlib, whose macros (Status, None, Bool) clash with ours: it comes
// first and its macros go before any of our headers.
#include <SDL2/SDL_syswm.h>
#undef Status
#undef None
#undef Bool

#include "platform/window_sdl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/fatal.h"
#include "platform/icon_log.h"

namespace tavro {

// call_once lets this be called again on every video start, from any thread, while the box is
// registered only once.
void install_fatal_message_box() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The box needs no initialised video subsystem.
        set_fatal_message_box([](const std::string& caption, const std::string& text) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
        });
    });
}

// The box is installed first, so that it is there even if SDL fails to start. The hints come
// before SDL_InitSubSystem because SDL reads the window class and the signal setting while it
// initialises.
Status sdl_video_start() {
    install_fatal_message_box();
    // The click that brings the window to the front also reaches the widget under it.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Tavro");
    // Desktop files and window rules find the program by its class, not its file name.
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "Tavro");
    ::setenv("SDL_VIDEO_X11_WMCLASS", "Tavro", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return err(std::string("SDL: ") + SDL_GetError());
    return {};
}

void sdl_video_stop() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Status require_real_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return err("SDL has no video driver");
    const bool headless = !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy");
    if (!headless) return {};
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // SDL_VIDEODRIVER may hold a comma-separated list, so the driver is searched for within it:
    // "x11,offscreen" accepts offscreen.
    if (asked && std::strstr(asked, driver)) return {};  // a test asked for it by name
    const char* display = std::getenv("DISPLAY");
    return err(std::string("no X display to open the window on (DISPLAY is ") +
               (display && *display ? std::string("\"") + display + "\", which cannot be opened"
                                    : std::string("not set")) +
               ")");
}

std::uintptr_t native_window_of(SDL_Window* w) {
    if (!w) return 0;
    SDL_SysWMinfo info;
    // SDL checks the version the caller filled in and refuses the query without it.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<std::uintptr_t>(info.info.x11.window);
}

std::optional<SDL_Rect> virtual_screen() {
    const int n = SDL_GetNumVideoDisplays();
    std::optional<SDL_Rect> all;
    // A failed display count is negative, so the loop is skipped and the result is empty. Bounds
    // may start below zero: 1920x1080 at (0, 0) and 1280x1024 at (-1280, 0) give 3200x1080 at
    // (-1280, 0).
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) != 0 || r.w <= 0 || r.h <= 0) continue;
        if (!all) {
            all = r;
            continue;
        }
        SDL_Rect u{};
        SDL_UnionRect(&*all, &r, &u);
        all = u;
    }
    return all;
}

// Each axis is judged alone: a request of (NaN, 100) with fallback 1280x800 and minimum 640x480
// gives 1280x480. Infinity becomes 8192. The fallback is returned as it is, without clamping, and
// a minimum must not exceed 8192, as std::clamp needs ordered bounds.
std::pair<float, float> sane_inner_size(std::optional<std::pair<float, float>> requested,
                                        std::pair<float, float> fallback,
                                        std::pair<float, float> minimum) {
    if (!requested) return fallback;
    auto one = [](float v, float def, float lo) {
        if (std::isnan(v)) return def;
        if (!(v > 0.0f)) return std::max(lo, 1.0f);
        return std::clamp(v, std::max(lo, 1.0f), 8192.0f);
    };
    return {one(requested->first, fallback.first, minimum.first),
            one(requested->second, fallback.second, minimum.second)};
}

Result<SdlWindowPtr> create_window(const WindowParams& params) {
    std::uint32_t flags = params.flags | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (params.hidden) flags |= SDL_WINDOW_HIDDEN;
    int w = std::clamp(params.width, 1, 8192), h = std::clamp(params.height, 1, 8192);
    // No larger than the screen: a window beyond it only costs memory.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // The minimum wins over the screen: a width of 2560 on a usable 1920 becomes 1920, but
        // 2000 when min_width is 2000.
        w = std::min(w, std::max(usable.w, params.min_width));
        h = std::min(h, std::max(usable.h, params.min_height));
    }
    SDL_Window* win = SDL_CreateWindow(params.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                       SDL_WINDOWPOS_UNDEFINED, w, h, flags);
    if (!win) return err(SDL_GetError());
    // Owned from here on, so the window is destroyed on any path that does not hand it to the
    // caller.
    SdlWindowPtr p(win);
    if (params.min_width > 0 && params.min_height > 0)
        SDL_SetWindowMinimumSize(win, params.min_width, params.min_height);
    // A window without its icon is still usable, so this failure is only logged.
    if (params.icon.valid() && !set_window_icon(win, params.icon))
        taskbar_icon_log(std::string("set_window_icon failed: ") + SDL_GetError());
    return p;
}

// The surface borrows the icon's pixels, which is why its row length is passed and the const is
// cast away. SDL_SetWindowIcon makes its own copy, so the surface can be freed at once and `icon`
// need not outlive the call; freeing the surface leaves the pixels alone.
bool set_window_icon(SDL_Window* w, const RgbaImage& icon) {
    if (!w || !icon.valid()) return false;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
        SDL_PIXELFORMAT_ABGR8888);  // bytes R, G, B, A on little endian
    if (!s) return false;
    SDL_SetWindowIcon(w, s);
    SDL_FreeSurface(s);
    return true;
}

}  // namespace tavro
