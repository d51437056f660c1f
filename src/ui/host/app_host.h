#pragma once
// The application core inside the GUI host: the port through which the core and the
// shell see one frame, and the host's application object around `App` (per-frame logic,
// the UI frame, the periodic and exit saves).
#include <memory>

#include "app/app.h"
#include "app/gui_port.h"
#include "app/launch_options.h"
#include "ui/host/host.h"
#include "ui/host/shot_frame.h"
#include "ui/shell/shell_port.h"

namespace tavro::ui {

// The core's and the shell's view of one frame of the host.
class FramePort final : public ShellPort {
  public:
    explicit FramePort(Frame& f) : f_(f), shot_(f) {}
    app::GuiContext context() override;
    double input_time() override { return f_.time(); }
    app::WindowFacts window() override;
    void request_repaint() override { f_.request_repaint(); }
    void request_repaint_after(double seconds) override;
    void set_minimized(bool minimized) override;
    void focus() override { f_.focus(); }
    void request_attention() override { f_.request_attention(); }
    void cancel_attention() override { f_.cancel_attention(); }
    void set_fullscreen(bool on) override { f_.set_fullscreen(on); }
    std::string gui_memory() override { return f_.gui_memory(); }
    // The host builds every family (proportional, semibold, bold, monospace) from the
    // embedded fonts at each size the screens use, so there is nothing to register.
    void install_fonts() override {}
    std::string renderer_name() override { return f_.renderer_name(); }

    Toolkit& toolkit() override { return f_.toolkit(); }
    int close_requests() override { return f_.viewport().close_requests; }
    void cancel_close() override { f_.cancel_close(); }
    void close() override { f_.close(); }
    float zoom() override { return f_.zoom(); }
    void set_zoom(float zoom) override { f_.set_zoom(zoom); }
    void set_keyboard_zoom(bool on) override { f_.set_keyboard_zoom(on); }
    void set_window_icon(const RgbaImage& icon) override { f_.set_icon(icon); }
    void set_window_theme(bool dark) override;
    void open_link(const std::string& link) override;
    ShotHost* shot_host() override { return &shot_; }

  private:
    Frame& f_;
    FrameShotHost shot_;
};

// Builds the App inside the window: from `store` when given (normal runs), else from the
// store of the data directory. `services` empty: the program's own.
std::unique_ptr<GuiApp> create_app(Frame& f, app::StoreHandle store, LaunchOptions opts,
                                   app::AppServices services = {});

}  // namespace tavro::ui
