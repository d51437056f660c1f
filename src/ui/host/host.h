#pragma once
// ui/host/: the GUI host around the toolkit (the SDL2 window, the loop, textures, input,
// frames without a window, the screenshot run) and the application core inside it.
//
// The GUI host: one SDL2 window, Dear ImGui, and one renderer. It gives the
// application object what the toolkit itself lacks: creator, per-frame logic and UI
// callbacks, exit and save hooks, repaint requests from any thread, a clock, viewport
// facts and commands, points versus pixels with a zoom factor, named textures, fonts,
// and the GUI memory as ini text.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/gui_port.h"
#include "common/result.h"
#include "platform/image.h"
#include "platform/renderer.h"
#include "ui/toolkit/fonts.h"
#include "ui/toolkit/toolkit.h"

struct ImFont;

namespace tavro::ui {

// Repaint requests that any thread may make; each posts an SDL event to the loop.
class Repainter {
  public:
    void now() const { after(std::chrono::milliseconds(0)); }
    void after(std::chrono::milliseconds delay) const;
};

// Ends the GUI loop through its exit path (the last save, then the exit hook) without
// asking the application. Any thread; also before the loop runs, which then ends at once.
void request_exit();
bool exit_requested();

struct ViewportInfo {
    float inner_width = 0, inner_height = 0;  // points
    int pixel_width = 0, pixel_height = 0;    // drawable pixels
    float native_pixels_per_point = 1;        // drawable pixels per window unit
    float pixels_per_point = 1;               // native scale x zoom
    bool focused = false, minimized = false, maximized = false, fullscreen = false;
    bool visible = false;
    std::optional<std::pair<int, int>> outer_position;  // window units, when known
    int close_requests = 0;                             // close requests this pass answers
    std::uintptr_t native_window = 0;                   // the X11 window, 0 when unknown
};

struct TextureInfo {
    TextureId id = nullptr;
    int width = 0, height = 0;
};

class Host;

// What the callbacks see; valid only inside them, on the GUI thread.
class Frame {
  public:
    explicit Frame(Host& h) : h_(h) {}

    double time() const;  // this pass's time: seconds on the monotonic clock since the start
    void request_repaint();
    void request_repaint_after(std::chrono::milliseconds delay);
    Repainter repainter() const { return {}; }

    const ViewportInfo& viewport() const;
    void close();
    void cancel_close();
    void set_fullscreen(bool on);
    void set_maximized(bool on);
    void minimize();
    void restore();
    void focus();
    void request_attention();
    void cancel_attention();
    void set_icon(const RgbaImage& icon);
    void set_inner_size(float width_points, float height_points);
    void set_outer_position(int x, int y);
    // The next drawn frame, read back as RGBA.
    void screenshot(std::function<void(RgbaImage)> receiver);

    float zoom() const;
    void set_zoom(float zoom);  // held within 0.5 ... 3
    // Whether Ctrl +, Ctrl - and Ctrl 0 change the zoom (from the next frame on).
    void set_keyboard_zoom(bool on);
    // Desktop scale (Xft.dpi / 96 on X11) x the window's pixel ratio x the zoom.
    float pixels_per_point() const;

    // The toolkit of the window: fonts, animations, focus, this frame's input.
    Toolkit& toolkit() const;

    // Named textures: load replaces an existing one of that name.
    std::optional<TextureInfo> load_texture(const std::string& name, const RgbaImage& img);
    bool update_texture(const std::string& name, int x, int y, const RgbaImage& part);
    std::optional<TextureInfo> texture(const std::string& name) const;
    void free_texture(const std::string& name);
    // The same textures by key, for the application core; valid as long as the window.
    std::shared_ptr<app::TextureStore> texture_store() const;
    // False in a logic-only pass (window hidden or minimised): no UI is built or drawn.
    bool drawing() const;

    // The font baked for that style or size (baked before the next frame when new).
    ImFont* font(TextStyle style) const;
    ImFont* font(FontFamily family, float size_points) const;

    std::string gui_memory() const;
    const char* renderer_name() const;
    const char* renderer_backend() const;

  private:
    Host& h_;
};

class GuiApp {
  public:
    virtual ~GuiApp() = default;
    virtual void logic(Frame&) {}    // every pass, drawn or not
    virtual void ui(Frame& f) = 0;   // drawn passes only
    virtual void save(Frame&) {}     // every 30 s and before exit
    virtual void on_exit(Frame&) {}  // once, after the last save
};

using AppCreator = std::function<std::unique_ptr<GuiApp>(Frame&)>;

struct HostOptions {
    RendererKind kind = RendererKind::Software;
    bool force_soft = false;
    std::string title = "Tavro";
    RgbaImage icon;
    std::optional<std::pair<float, float>> inner_size;  // points, unchecked
    std::pair<float, float> default_size{1280, 800};
    std::pair<float, float> min_size{960, 600};
    std::string gui_memory;  // ini text to start from
    std::uint32_t clear_rgb = 0x080808;
    float zoom = 1.0f;
    // Restored window state, applied once the window exists.
    std::optional<std::pair<int, int>> position;
    bool maximized = false;
    bool fullscreen = false;
    // When set, the pass clock advances by exactly this many seconds a drawn pass (logic
    // passes keep the time) instead of following the monotonic clock: a screenshot run of
    // the sample data then draws the same picture every time.
    std::optional<double> fixed_step;
    // Timing file: one line per pass, "<s> ui_ms=<ms> raster_ms=<ms> total_ms=<ms>".
    std::shared_ptr<std::FILE> stats;
    // Tests: every drawn frame is read back as the window shows it after drawing its
    // damage, then drawn whole and read back again; both pictures and the damage go here.
    std::function<void(const RgbaImage& shown, const RgbaImage& whole, const Damage& damage)>
        damage_check;
};

// Opens the window and runs frames until it closes. An error means the renderer or
// window could not be made (the caller falls back to the next renderer).
Status run_gui(const HostOptions& opts, const AppCreator& creator);

}  // namespace tavro::ui
