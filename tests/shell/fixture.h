#pragma once
// The shell on headless frames: a real App (real store in a temporary home, the network
// thread's channels captured, fake update and notification services) drawn through the
// UI frame into an offscreen toolkit on a fixed-step clock, with synthetic input, and a
// port that records the window commands. Widgets are found by the text they paint.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/app/fixture.h"
#include "ui/host/offscreen.h"
#include "ui/shell/shell.h"

namespace tavro::test {

class OffscreenPort final : public ui::ShellPort {
  public:
    explicit OffscreenPort(ui::OffscreenUi& o) : o_(o) {}

    app::GuiContext context() override {
        return app::GuiContext{textures, [w = wakes] { ++*w; }};
    }
    double input_time() override { return o_.tk.time(); }
    app::WindowFacts window() override { return facts; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double) override {}
    void set_minimized(bool m) override { commands.push_back(m ? "minimize" : "unminimize"); }
    void focus() override { commands.push_back("focus"); }
    void request_attention() override { commands.push_back("attention"); }
    void cancel_attention() override { commands.push_back("no attention"); }
    void set_fullscreen(bool on) override { commands.push_back(on ? "fullscreen" : "windowed"); }
    std::string gui_memory() override { return {}; }
    void install_fonts() override {}

    ui::Toolkit& toolkit() override { return o_.tk; }
    int close_requests() override { return close_asks; }
    void cancel_close() override { close_cancelled = true; }
    void close() override { commands.push_back("close"); }
    float zoom() override { return zoom_; }
    void set_zoom(float z) override {
        zoom_ = z;
        commands.push_back("zoom");
    }
    void set_keyboard_zoom(bool on) override { keyboard_zoom = on; }
    void set_window_icon(const RgbaImage& icon) override { icons.push_back(icon.width); }
    void set_window_theme(bool dark) override { themes.push_back(dark); }
    void open_link(const std::string& link) override { links.push_back(link); }
    ui::ShotHost* shot_host() override { return nullptr; }

    app::WindowFacts facts = FakeGui().facts;
    std::shared_ptr<FakeTextures> textures = std::make_shared<FakeTextures>();
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    std::vector<std::string> commands, links;
    std::vector<int> icons;
    std::vector<bool> themes;
    int repaints = 0;
    int close_asks = 0;  // for the next frame only
    bool close_cancelled = false;
    bool keyboard_zoom = false;
    float zoom_ = 1.0f;

  private:
    ui::OffscreenUi& o_;
};

// The release check of the core's fixture, and downloads that are recorded and never end.
class ShellUpdates final : public app::Updater {
  public:
    std::optional<Receiver<app::UpdateCheckResult>> start_check(std::function<void()>) override {
        return std::nullopt;
    }
    std::optional<Receiver<app::UpdateMsg>> start_download(const app::ReleaseInfo& r,
                                                           std::function<void()>) override {
        downloads.push_back(r.version);
        auto [tx, rx] = make_channel<app::UpdateMsg>();
        senders.push_back(std::move(tx));
        return std::move(rx);
    }
    std::string apply(const std::string&, const std::function<void()>&) override {
        return "no script";
    }
    std::vector<std::string> downloads;
    std::vector<Sender<app::UpdateMsg>> senders;
};

class ShellTest : public ::testing::Test {
  public:
    ShellTest() : ShellTest(1280, 800) {}
    // A window of another size, in points.
    ShellTest(float width, float height) : o(width, height) {}

    void SetUp() override {
        ::setenv("TAVRO_HOME", (tree.path() / "home").c_str(), 1);
        ::setenv("TAVRO_PROTECT_KEY", (tree.path() / "key" / "protect.key").c_str(), 1);
        ::setenv("TAVRO_RELAY", "wss://127.0.0.1:9/ws", 1);
        ::setenv("TAVRO_WEB_HOST", "127.0.0.1:9", 1);  // links name no real host
        o.tk.shape_log = &log;
    }
    void TearDown() override {
        app.reset();
        ::unsetenv("TAVRO_HOME");
        ::unsetenv("TAVRO_PROTECT_KEY");
        ::unsetenv("TAVRO_RELAY");
        ::unsetenv("TAVRO_WEB_HOST");
    }

    app::App& make(LaunchOptions opts = {}) {
        app = app::app_new(port, nullptr, std::move(opts),
                           fake_services(clock, net, updates, notices));
        app->sessions.clear();  // preview samples: each test sets what it needs
        app->transfers.clear();
        app->incoming.reset();
        return *app;
    }
    // Preview mode in English, night theme, with animations reduced so pictures are still.
    app::App& make_preview(Lang lang = Lang::En) {
        LaunchOptions o;
        o.demo = true;
        o.lang = lang;
        app::App& a = make(std::move(o));
        a.reduce = true;
        return a;
    }

    // One frame: the core's logic, then the UI frame.
    void frame() {
        log.clear();
        port.close_cancelled = false;
        clock.advance(std::chrono::duration<double>(o.step));
        o.frame_raw([&] {
            app::app_logic(*app, port);
            ui::app_ui(*app, port, shell);
        });
        port.close_asks = 0;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames until `seconds` of GUI time have passed.
    void run_for(double seconds) {
        const double end = o.time + seconds;
        while (o.time < end) frame();
    }

    // The top-left corner of the last painted text `text`, if this frame painted it.
    std::optional<ui::Vec2> find_text(std::string_view text) const {
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Text && s.text == text) return s.points[0];
        return std::nullopt;
    }
    bool shows(std::string_view text) const { return find_text(text).has_value(); }
    // Moves there, presses and releases (over the next frames, as the queue hands them on).
    void click_at(ui::Vec2 p) {
        o.move_to(p);
        o.press(p);
        o.release(p);
    }
    // Clicks the painted text (a point just inside its first glyph); false when not shown.
    bool click_text(std::string_view text) {
        auto p = find_text(text);
        if (!p) return false;
        click_at({p->x + 3, p->y + 6});
        return true;
    }
    // Clicks and runs the frames that carry the click.
    bool click_text_now(std::string_view text) {
        if (!click_text(text)) return false;
        frames(3);
        return true;
    }

    // Opens a viewer session of `peer` through the captured channels.
    void open_view(std::uint32_t sid, std::uint32_t peer = 918203441,
                   const std::string& name = "Ofis PC", bool control = true) {
        app::PendingConnect pc;
        pc.peer_name = name;
        pc.peer_id = peer;
        app->outgoing = pc;
        net->send(ev::SessionStarted{sid, false, control, 640, 360});
        frame();
    }
    void open_host(std::uint32_t sid, const std::string& name = "Destek", bool control = false) {
        net->send(ev::PasswordSession{sid, control, name});
        net->send(ev::SessionStarted{sid, true, control, 0, 0});
        frame();
    }
    std::vector<NetCmd> sent() { return net->commands(); }

    testing::TempHome tree;
    ManualClock clock;
    std::shared_ptr<NetPlug> net = std::make_shared<NetPlug>();
    std::shared_ptr<ShellUpdates> updates = std::make_shared<ShellUpdates>();
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
    ui::OffscreenUi o;
    ui::ShapeLog log;
    OffscreenPort port{o};
    ui::ShellState shell;
    std::unique_ptr<app::App> app;
};

}  // namespace tavro::test
