// _GTK_THEME_VARIANT on the main window, written and read over a short-lived connection
// (a theme change is rare; the GUI thread's SDL connection stays SDL's own).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include "platform/window_theme_x11.h"

#include <memory>
#include <string_view>

#include "platform/x11_display.h"

namespace tavro::platform {

namespace {

// An empty name is passed as null, which in Xlib stands for the display named by DISPLAY. A failed
// open becomes a null pointer and its error is dropped, so callers can only tell that there is no
// connection.
std::unique_ptr<XConnection> connect(const std::string& display) {
    auto opened = XConnection::open(display.empty() ? nullptr : display.c_str());
    if (!opened) return nullptr;
    return std::move(opened.value());
}

}  // namespace

void set_theme_variant_x11(unsigned long window, bool dark, const std::string& display) {
    if (window == 0) return;
    const auto conn = connect(display);
    if (!conn) return;
    Display* d = conn->get();
    const std::string_view v = dark ? "dark" : "light";
    // Declared after `conn`, so it is destroyed before the connection closes. XChangeProperty has
    // no reply, so an error for a vanished window arrives later; the sync at the end is made while
    // the trap still stands.
    XErrorTrap trap;  // the window may be gone already
    XChangeProperty(d, static_cast<Window>(window), XInternAtom(d, "_GTK_THEME_VARIANT", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
    trap.sync(d);
}

std::optional<std::string> theme_variant_x11(unsigned long window, const std::string& display) {
    if (window == 0) return std::nullopt;
    const auto conn = connect(display);
    if (!conn) return std::nullopt;
    Display* d = conn->get();
    XErrorTrap trap;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 256 bytes are read.
    const int rc = XGetWindowProperty(
        d, static_cast<Window>(window), XInternAtom(d, "_GTK_THEME_VARIANT", False), 0, 64, False,
        XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data);
    std::optional<std::string> out;
    // A window without the property reports format 0 and gives no value. With format 8, `n` counts
    // bytes; they are copied because Xlib owns the buffer until XFree.
    if (rc == Success && data && format == 8)
        out = std::string(reinterpret_cast<const char*>(data), n);
    if (data) XFree(data);
    trap.sync(d);
    return out;
}

}  // namespace tavro::platform
