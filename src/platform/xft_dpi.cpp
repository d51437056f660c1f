// Reads RESOURCE_MANAGER itself rather than XResourceManagerString, which holds the
// value from when the connection was opened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include "platform/xft_dpi.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/x11_display.h"

namespace tavro::platform {

namespace {

std::string_view trim_blank(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The trailing side also loses a carriage return, so text with CRLF line ends parses too.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<double> parse_xft_dpi(std::string_view resources) {
    std::optional<double> found;
    while (!resources.empty()) {
        const auto nl = resources.find('\n');
        std::string_view line = resources.substr(0, nl);
        // A last line without a newline leaves an empty rest, which ends the loop.
        resources = nl == std::string_view::npos ? std::string_view{} : resources.substr(nl + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (trim_blank(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string_view v = trim_blank(line.substr(colon + 1));
        double dpi = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), dpi);
        // The number must fill the whole value, so "96dpi" is refused. A bad later entry also
        // clears a good earlier one: "Xft.dpi: 144" followed by "Xft.dpi: abc" gives nothing.
        if (r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(dpi) &&
            dpi >= 24.0 && dpi <= 960.0)
            found = dpi;
        else
            found.reset();
    }
    return found;
}

std::optional<double> read_xft_dpi(Display* dpy) {
    if (!dpy) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 4 MiB are read in one request; False keeps the
    // property on the server.
    const int rc = XGetWindowProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, 0, 1 << 20,
                                      False, XA_STRING, &type, &format, &n, &after, &data);
    std::optional<double> dpi;
    // An absent property still returns Success, but with format 0, so the format has to be checked
    // as well.
    if (rc == Success && data && format == 8)
        dpi = parse_xft_dpi({reinterpret_cast<const char*>(data), n});
    // Xlib allocated the buffer, and it is freed even when its format was refused. The parsed
    // result is a plain number and does not point into it.
    if (data) XFree(data);
    return dpi;
}

std::optional<double> read_xft_dpi() {
    x11_init();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return std::nullopt;
    const auto dpi = read_xft_dpi(dpy);
    XCloseDisplay(dpy);
    return dpi;
}

double xft_scale(Display* dpy) {
    const auto dpi = read_xft_dpi(dpy);
    // 144 dpi gives 1.5. The range accepted by the parser keeps the scale between 0.25 and 10.
    return dpi ? *dpi / 96.0 : 1.0;
}

}  // namespace tavro::platform
