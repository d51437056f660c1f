// Xft.dpi from the X resource database string.
#include <X11/Xlib.h>
#undef Status

#include "platform/xft_dpi.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/x11_display.h"

namespace tavro::platform {

std::optional<float> parse_xft_dpi(std::string_view res) {
    constexpr std::string_view kName = "Xft.dpi:";
    std::size_t pos = 0;
    while (pos < res.size()) {
        std::size_t end = res.find('\n', pos);
        if (end == std::string_view::npos) end = res.size();
        std::string_view line = res.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with(kName)) continue;
        line.remove_prefix(kName.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        float v = 0;
        const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
        if (ec != std::errc() || p != line.data() + line.size()) return std::nullopt;
        if (!std::isfinite(v) || v < 24.0f || v > 960.0f) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::optional<float> read_xft_dpi() {
    x11_init();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return std::nullopt;
    std::optional<float> out;
    if (const char* s = XResourceManagerString(dpy)) out = parse_xft_dpi(s);
    XCloseDisplay(dpy);
    return out;
}

}  // namespace tavro::platform
