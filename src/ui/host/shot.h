#pragma once
// Two diagnostics drawn at the very end of every frame: the frame-rate overlay (a
// small label at the top left while the setting is on) and the screenshot run (with
// --shot the interface settles for a fixed time, a one-line description goes to
// "<path>.info", the window is captured into the path, PNG when it ends in ".png" in
// any case, else a 32-bit BMP, and the program closes). The run talks to the window
// through ShotHost, so its rules are tested without one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page.h"
#include "app/texts.h"
#include "platform/image.h"
#include "ui/toolkit/geometry.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/ui.h"

namespace tavro::ui {

using MonoInstant = std::chrono::steady_clock::time_point;

struct FpsState {
    std::optional<MonoInstant> last_frame_at;
    float frame_ms = 0;  // smoothed; 0 until measured
};

// Every frame, shown or not: the smoothed frame interval.
void fps_measure(FpsState& s, MonoInstant now);
// "{:.1} ms/frame · {} fps · {}".
std::string fps_hud_text(float frame_ms, float fps, std::string_view cause);
// The label inside the overlay, monospace in #8CFFAA.
void fps_hud_label(Ui& ui, float frame_ms, float fps, std::string_view cause);
// Measures, and while `show` draws the overlay "tavro_fps_overlay"; the cause reads
// "connecting" while an outgoing attempt exists.
void fps_overlay(Toolkit& tk, FpsState& s, MonoInstant now, bool show, bool connecting,
                 const Texts& tx);

struct ShotState {
    std::optional<std::string> shot;  // the --shot path
    bool bench = false;
    std::uint64_t frames = 0;
    bool taken = false;
};

// What the description reports about the run.
struct ShotFacts {
    bool has_link = false;         // false: preview mode
    std::uint8_t relay_state = 0;  // 0 connecting, 1 online, 2 offline
    std::string relay_text;        // own ID when online, the reason when offline
    bool outgoing = false;
    Page page = Page::Home;
    std::string renderer;  // empty: never set
    std::string adapter;   // empty: no adapter chosen
};

// The window, as the screenshot run needs it.
class ShotHost {
  public:
    virtual ~ShotHost() = default;
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    virtual float pixels_per_point() const = 0;
    virtual Rect content_rect() const = 0;
    // The image of a frame drawn after the request, handed to `receiver` with a host
    // that is valid while it runs.
    virtual void capture(std::function<void(ShotHost&, RgbaImage)> receiver) = 0;
    virtual void close() = 0;
};

// Seconds to settle: 8 with --bench, else 2.5.
double shot_settle_seconds(bool bench);
// The network text: "demo", "connecting", "\nonline id=..." or "\noffline reason=...";
// none while the relay is still connecting and may yet come online.
std::optional<std::string> shot_net_text(const ShotFacts& f, double now, double settle);
// The description line (without a trailing line break).
std::string shot_info_line(const ShotFacts& f, float ppp, const Rect& content, std::uint64_t frames,
                           double secs, std::string_view net);
// "[[x y] - [x y]]", coordinates rounded to 1/32, one decimal each.
std::string format_content_rect(const Rect& r);

// Each frame while a shot path is set.
void shot_mode_tick(ShotState& s, ShotHost& host, double now, const ShotFacts& f);

// True when the path ends in ".png", ASCII case ignored.
bool path_wants_png(std::string_view path);
// The 54-byte-header BMP: 32 bits a pixel, rows bottom-up, B G R 255.
std::vector<std::uint8_t> encode_shot_bmp(const RgbaImage& img);
// Writes the capture (errors ignored), then closes the window and asks for a frame.
void save_screenshot(const std::string& path, const RgbaImage& img, ShotHost& host);

}  // namespace tavro::ui
