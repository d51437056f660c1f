/*
 * Connects the application core to the GUI host. FramePort translates the core's requests into
 * calls on one Frame, converting units and times on the way, and AppGui passes the host's logic,
 * ui, save and exit calls on to the core. A new FramePort is made for each call, while the core,
 * the optional test driver and the shell state live in AppGui between passes.
 */
#include "ui/host/app_host.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "app/test_driver.h"
#include "platform/shell_open.h"
#include "platform/window_theme_x11.h"
#include "ui/host/desktop_notifier.h"
#include "ui/shell/shell.h"

namespace tavro::ui {

// The callback keeps a repainter and not the Frame, so it does not depend on this frame still
// being there.
app::GuiContext FramePort::context() {
    return app::GuiContext{f_.texture_store(), [r = f_.repainter()] { r.now(); }};
}

app::WindowFacts FramePort::window() {
    const ViewportInfo& vp = f_.viewport();
    app::WindowFacts w;
    w.focused = vp.focused;
    w.minimized = vp.minimized;
    w.maximized = vp.maximized;
    w.fullscreen = vp.fullscreen;
    w.inner = app::RectF{0, 0, vp.inner_width, vp.inner_height};
    // At a zoom of 2, a window at 300, 100 is reported at 150, 50. The outer rectangle takes the
    // inner size.
    const float zoom = f_.zoom() > 0 ? f_.zoom() : 1.0f;
    if (vp.outer_position)
        w.outer = app::RectF{vp.outer_position->first / zoom, vp.outer_position->second / zoom,
                             vp.inner_width, vp.inner_height};
    w.native_pixels_per_point = vp.native_pixels_per_point;
    w.pixels_per_point = vp.pixels_per_point;
    w.native_window = vp.native_window;
    return w;
}

void FramePort::request_repaint_after(double seconds) {
    // Written as a negation so that NaN also repaints at once, like zero and negative waits.
    if (!(seconds > 0)) {
        f_.request_repaint();
        return;
    }
    // A day is beyond every deadline the core plans; longer waits plan nothing.
    if (seconds > 86400.0) return;
    // Rounded up: 0.0005 s becomes 1 ms, where 0 would mean an immediate repaint.
    f_.request_repaint_after(
        std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000))));
}

void FramePort::set_minimized(bool minimized) {
    if (minimized)
        f_.minimize();
    else if (f_.viewport().minimized)
        f_.restore();  // only a minimised window: a restore would also undo a maximised one
}

void FramePort::set_window_theme(bool dark) {
    platform::set_theme_variant_x11(static_cast<unsigned long>(f_.viewport().native_window), dark);
}

void FramePort::open_link(const std::string& link) {
    platform::shell_open(link);
}

namespace {

class AppGui final : public GuiApp {
  public:
    AppGui(std::unique_ptr<app::App> app, std::unique_ptr<app::TestDriver> driver)
        : app_(std::move(app)), driver_(std::move(driver)) {}

    void logic(Frame& f) override {
        FramePort port(f);
        app::app_logic(*app_, port);
        // The driver ticks after the core's logic, so it acts on the state of the current pass.
        if (driver_) driver_->tick(*app_, port);
        // A close asked for while nothing is drawn (from the taskbar of a minimised
        // window) is asked about too, in a window brought back for it.
        if (!f.drawing() && intercept_close(*app_, port)) port.set_minimized(false);
    }

    void ui(Frame& f) override {
        FramePort port(f);
        app_ui(*app_, port, shell_);
    }

    void save(Frame& f) override {
        FramePort port(f);
        app::app_periodic_save(*app_, port);
    }

    void on_exit(Frame& f) override {
        FramePort port(f);
        app::app_on_exit(*app_, port);
    }

  private:
    std::unique_ptr<app::App> app_;
    std::unique_ptr<app::TestDriver> driver_;
    ShellState shell_;
};

}  // namespace

std::unique_ptr<GuiApp> create_app(Frame& f, app::StoreHandle store, LaunchOptions opts,
                                   app::AppServices services) {
    FramePort port(f);
    // A notifier supplied by the caller is kept; the desktop one only fills the gap.
    if (!services.notifier) services.notifier = std::make_shared<DesktopNotifier>();
    auto app = app::app_new(port, std::move(store), std::move(opts), std::move(services));
    return std::make_unique<AppGui>(std::move(app), app::TestDriver::from_environment(port));
}

}  // namespace tavro::ui
