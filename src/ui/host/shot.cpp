// The frame-rate overlay and the screenshot run.
#include "ui/host/shot.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "ui/toolkit/area.h"
#include "ui/toolkit/text_layout.h"

namespace tavro::ui {

namespace {

// Positions in the Texts table of the two causes the overlay can show; they must change along with
// the table's order.
constexpr std::size_t kTextConnecting = 66, kTextIdle = 69;

// to_chars ignores the locale, so the separator is a point everywhere. A value that does not fit
// 64 characters, such as 1e70, comes out as "0".
std::string fixed(double v, int decimals) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// The fewest digits that read back as the same float: 60.0f gives "60", 1.5f gives "1.5".
std::string shortest(float v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// A path that cannot be opened is skipped silently. Binary mode keeps the platform from rewriting
// line-feed bytes inside image data.
void write_whole_file(const std::string& path, std::string_view bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return;
    (void)std::fwrite(bytes.data(), 1, bytes.size(), f.get());
}

}  // namespace

void fps_measure(FpsState& s, MonoInstant now) {
    // The first call has no interval to measure and only stores its time, so frame_ms stays 0.
    if (s.last_frame_at) {
        const float ms = std::chrono::duration<float, std::milli>(now - *s.last_frame_at).count();
        // The first interval counts in full, later ones for 15 percent: a 30 ms frame after an
        // average of 10 ms gives 4.5 + 8.5 = 13 ms.
        s.frame_ms = s.frame_ms <= 0 ? ms : 0.15f * ms + 0.85f * s.frame_ms;
    }
    s.last_frame_at = now;
}

std::string fps_hud_text(float frame_ms, float fps, std::string_view cause) {
    std::string s = fixed(frame_ms, 1);
    s += " ms/frame \xC2\xB7 ";
    s += shortest(fps);
    s += " fps \xC2\xB7 ";
    s += cause;
    return s;
}

void fps_hud_label(Ui& ui, float frame_ms, float fps, std::string_view cause) {
    ui.label(fps_hud_text(frame_ms, fps, cause), text_style(TextStyle::Monospace), rgb(0x8CFFAA),
             false);
}

void fps_overlay(Toolkit& tk, FpsState& s, MonoInstant now, bool show, bool connecting,
                 const Texts& tx) {
    // Measured before the early return, so the average is already current when the overlay is
    // switched on.
    fps_measure(s, now);
    if (!show) return;
    const std::string_view cause = tx[connecting ? kTextConnecting : kTextIdle];
    const float fps = s.frame_ms > 0 ? 1000.0f / s.frame_ms : 0.0f;
    AreaOptions opts;
    opts.id = "tavro_fps_overlay";
    opts.anchor = Anchor::TopLeft;
    opts.offset = {8, 8};
    opts.order = Order::Tooltip;
    opts.interactable = false;
    opts.frame.fill = at_alpha(kBlack, 190);
    opts.frame.rounding = Rounding::same(8);
    opts.frame.inner = {8, 8, 5, 5};
    const float ms = s.frame_ms;
    area(tk, opts, [&](Ui& ui) { fps_hud_label(ui, ms, fps, cause); });
}

double shot_settle_seconds(bool bench) {
    return bench ? 8.0 : 2.5;
}

// No value makes shot_mode_tick try again on the next frame. A relay still connecting is given 6 s
// beyond the settling time, so without bench the run stops waiting after 8.5 s. States other than
// 0 and 1 count as offline.
std::optional<std::string> shot_net_text(const ShotFacts& f, double now, double settle) {
    if (!f.has_link) return std::string("demo");
    switch (f.relay_state) {
        case 0:
            if (now <= settle + 6.0) return std::nullopt;
            return std::string("connecting");
        case 1:
            return "\nonline id=" + f.relay_text;
        default:
            return "\noffline reason=" + f.relay_text;
    }
}

std::string format_content_rect(const Rect& r) {
    // Rounding happens twice: 10.048 first becomes 10.0625 and then prints as "10.1", where one
    // decimal alone would give "10.0".
    auto n = [](float v) { return fixed(round_to_32nd(v), 1); };
    return "[[" + n(r.min.x) + " " + n(r.min.y) + "] - [" + n(r.max.x) + " " + n(r.max.y) + "]]";
}

std::string shot_info_line(const ShotFacts& f, float ppp, const Rect& content, std::uint64_t frames,
                           double secs, std::string_view net) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, frames);
    std::string s = "renderer=" + (f.renderer.empty() ? std::string("?") : f.renderer);
    s += " adapter=" + (f.adapter.empty() ? std::string("-") : f.adapter);
    s += " ppp=" + shortest(ppp);
    s += " content=" + format_content_rect(content);
    s += " frames=" + std::string(buf, p);
    s += " secs=" + fixed(secs, 2);
    // The mean over the whole run, not the overlay's smoothed figure: 250 frames in 2.5 s give
    // 100.0. The floor of 0.1 s avoids a division by zero.
    s += " fps=" + fixed(static_cast<double>(frames) / std::max(secs, 0.1), 1);
    s += " page=" + std::string(page_name(f.page));
    s += std::string(" conn=") + (f.outgoing ? "true" : "false");
    // The network text comes last because it may start with a line break, which would otherwise
    // tear the fields after it off this line.
    s += " net=";
    s += net;
    return s;
}

void shot_mode_tick(ShotState& s, ShotHost& host, double now, const ShotFacts& f) {
    if (!s.shot) return;
    ++s.frames;
    // The next frame is requested before the early returns below; otherwise an idle interface
    // could stop ticking before the settling time is over.
    if (s.bench)
        host.request_repaint();
    else
        host.request_repaint_after(std::chrono::milliseconds(100));
    const double settle = shot_settle_seconds(s.bench);
    if (now <= settle || s.taken) return;
    const auto net = shot_net_text(f, now, settle);
    if (!net) return;
    // Set before the capture is requested, because more frames may be drawn until the image
    // arrives and each would ask for another.
    s.taken = true;
    const std::string path = *s.shot;
    write_whole_file(path + ".info", shot_info_line(f, host.pixels_per_point(), host.content_rect(),
                                                    s.frames, now, *net));
    // The receiver may run after this tick has returned, so it owns a copy of the path and uses
    // the host handed to it instead of `host`.
    host.capture([path](ShotHost& h, RgbaImage img) { save_screenshot(path, img, h); });
}

bool path_wants_png(std::string_view path) {
    if (path.size() < 4) return false;
    std::string tail(path.substr(path.size() - 4));
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".png";
}

// A 14-byte file header and a 40-byte info header precede the pixels, so a 2 x 1 image takes 54 +
// 8 = 62 bytes.
std::vector<std::uint8_t> encode_shot_bmp(const RgbaImage& img) {
    const auto w = static_cast<std::uint32_t>(std::max(img.width, 0));
    const auto h = static_cast<std::uint32_t>(std::max(img.height, 0));
    std::vector<std::uint8_t> b;
    const std::uint64_t data = static_cast<std::uint64_t>(w) * h * 4;
    b.reserve(54 + data);
    // Writes the low byte first, as BMP requires: put(54, 4) appends 54, 0, 0, 0.
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    b.push_back('B');
    b.push_back('M');
    put(static_cast<std::uint32_t>(54 + data), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(w, 4);
    put(h, 4);
    put(1, 2);
    put(32, 2);
    // The remaining info header fields; zero compression means plain pixels.
    for (int i = 0; i < 24; ++i) b.push_back(0);
    if (!img.valid()) return b;
    // The test comes before the decrement, so the unsigned row runs from h - 1 down to 0 and a
    // height of 0 skips the loop.
    for (std::uint32_t row = h; row-- > 0;)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(row) * w + x) * 4];
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
            b.push_back(255);
        }
    return b;
}

void save_screenshot(const std::string& path, const RgbaImage& img, ShotHost& host) {
    if (path_wants_png(path)) {
        RgbaImage opaque = img;
        for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
        (void)write_png(path, opaque);
    } else {
        const auto bytes = encode_shot_bmp(img);
        write_whole_file(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Reached whether or not the file could be written, so a failed write does not keep the run
    // open.
    host.close();
    host.request_repaint();
}

}  // namespace tavro::ui
