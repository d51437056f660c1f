#pragma once
// The application core without a window: a fake of the GUI host's frame (clock, window
// facts, repaint requests, window commands) with a counting texture store, a real store in
// a temporary home, a hand-driven clock, and the network thread's channels captured
// instead of a thread, so a test injects events and reads the commands sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "net/clock.h"
#include "store/faults.h"
#include "store/kv.h"
#include "store/store.h"
#include "tests/net/temp_home.h"

namespace tavro::test {

namespace fs = std::filesystem;

class FakeTextures final : public app::TextureStore {
  public:
    struct Op {
        enum Kind { Create, Update, Free } kind;
        std::uint64_t key;
        std::string name;
        int x = 0, y = 0, w = 0, h = 0;
        app::TextureFilter filter = app::TextureFilter::Linear;
    };
    struct Tex {
        std::string name;
        int w = 0, h = 0;
        std::vector<std::uint8_t> rgba;
        app::TextureFilter filter;
    };

    std::optional<std::uint64_t> create(std::string_view name, int w, int h,
                                        const std::uint8_t* rgba, int stride,
                                        app::TextureFilter filter) override {
        const std::uint64_t key = next_++;
        Tex t{std::string(name), w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4), filter};
        for (int y = 0; y < h; ++y)
            std::copy_n(rgba + std::size_t(y) * stride, std::size_t(w) * 4,
                        t.rgba.data() + std::size_t(y) * w * 4);
        live[key] = std::move(t);
        ops.push_back({Op::Create, key, std::string(name), 0, 0, w, h, filter});
        return key;
    }
    bool update(std::uint64_t key, int x, int y, int w, int h, const std::uint8_t* rgba,
                int stride) override {
        auto it = live.find(key);
        if (it == live.end() || x < 0 || y < 0 || x + w > it->second.w || y + h > it->second.h)
            return false;
        for (int r = 0; r < h; ++r)
            std::copy_n(rgba + std::size_t(r) * stride, std::size_t(w) * 4,
                        it->second.rgba.data() + (std::size_t(y + r) * it->second.w + x) * 4);
        ops.push_back({Op::Update, key, it->second.name, x, y, w, h, it->second.filter});
        return true;
    }
    std::optional<app::TextureSize> size(std::uint64_t key) const override {
        auto it = live.find(key);
        if (it == live.end()) return std::nullopt;
        return app::TextureSize{it->second.w, it->second.h};
    }
    void* toolkit_id(std::uint64_t key) const override {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
    }
    void free(std::uint64_t key) override {
        if (live.erase(key)) ops.push_back({Op::Free, key, {}, 0, 0, 0, 0, {}});
    }

    std::size_t count(Op::Kind k, std::string_view name = {}) const {
        std::size_t n = 0;
        for (const Op& o : ops) n += o.kind == k && (name.empty() || o.name == name);
        return n;
    }
    std::map<std::uint64_t, Tex> live;
    std::vector<Op> ops;

  private:
    std::uint64_t next_ = 1;
};

class FakeGui final : public app::GuiPort {
  public:
    app::GuiContext context() override {
        return app::GuiContext{textures, [w = wakes] { ++*w; }};
    }
    double input_time() override { return time; }
    app::WindowFacts window() override { return facts; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double s) override { repaint_after.push_back(s); }
    void set_minimized(bool m) override { commands.push_back(m ? "minimize" : "unminimize"); }
    void focus() override { commands.push_back("focus"); }
    void request_attention() override { commands.push_back("attention"); }
    void cancel_attention() override { commands.push_back("no attention"); }
    void set_fullscreen(bool on) override { commands.push_back(on ? "fullscreen" : "windowed"); }
    std::string gui_memory() override { return memory; }
    void install_fonts() override { ++fonts_installed; }

    double time = 0;
    app::WindowFacts facts = [] {
        app::WindowFacts f;
        f.focused = true;
        f.minimized = false;
        f.maximized = false;
        f.fullscreen = false;
        f.inner = app::RectF{0, 0, 1280, 800};
        f.outer = app::RectF{100, 50, 1280, 800};
        f.native_pixels_per_point = 1.0f;
        f.pixels_per_point = 1.0f;
        f.native_window = 0x2a;
        return f;
    }();
    std::shared_ptr<FakeTextures> textures = std::make_shared<FakeTextures>();
    // Shared, so callbacks that other threads keep stay valid after the fake is gone.
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    std::vector<std::string> commands;
    std::vector<double> repaint_after;
    int repaints = 0;
    int fonts_installed = 0;
    std::string memory = "[Window][probe]\n";
};

// The network thread's end of the channels, kept instead of a thread.
struct NetPlug {
    std::optional<NetConfig> cfg;
    bool started = false;

    std::vector<NetCmd> commands() {
        std::vector<NetCmd> out;
        if (!cfg) return out;
        while (auto c = cfg->commands.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    void send(NetEvent e) { ASSERT_TRUE(cfg && cfg->events.send(std::move(e))); }
};

class Updates final : public app::Updater {
  public:
    std::optional<Receiver<app::UpdateCheckResult>> start_check(std::function<void()>) override {
        ++checks;
        auto [tx, rx] = make_channel<app::UpdateCheckResult>();
        sender = std::move(tx);
        return std::move(rx);
    }
    std::string apply(const std::string& path, const std::function<void()>&) override {
        applied.push_back(path);
        return "no script";
    }
    int checks = 0;
    std::optional<Sender<app::UpdateCheckResult>> sender;
    std::vector<std::string> applied;
};

class Notices final : public app::Notifier {
  public:
    bool start_popup(std::shared_ptr<app::PopupShared>) override {
        ++popup_starts;
        return true;
    }
    void show_popup(std::uintptr_t) override { ++shows; }
    void play_sound(std::uint64_t choice, const std::string&) override { sounds.push_back(choice); }
    int popup_starts = 0, shows = 0;
    std::vector<std::uint64_t> sounds;
};

// Services with no desktop and no thread: the network thread's channels go to `plug`.
inline app::AppServices fake_services(ManualClock& clock, std::shared_ptr<NetPlug> plug,
                                      std::shared_ptr<app::Updater> updates,
                                      std::shared_ptr<app::Notifier> notices) {
    app::AppServices s;
    s.updater = std::move(updates);
    s.notifier = std::move(notices);
    s.clock = &clock;
    s.start_net = [plug](NetConfig cfg) -> std::optional<std::thread> {
        plug->cfg = std::move(cfg);
        plug->started = true;
        return std::nullopt;
    };
    // No desktop in these tests: the factories are never called.
    s.capture_factory = [] { return Result<CaptureBackendPtr>(err("no capture here")); };
    s.injector_factory = [] { return std::unique_ptr<host::InputInjector>(); };
    s.cursor_factory = [] { return std::unique_ptr<host::CursorSource>(); };
    return s;
}

// Opens a viewer session of `peer` on `app` through its captured channels.
inline void open_view_session(app::App& app, app::GuiPort& gui, NetPlug& plug, std::uint32_t sid,
                              std::uint32_t peer, const std::string& name = "Ofis PC") {
    app::PendingConnect pc;
    pc.peer_name = name;
    pc.peer_id = peer;
    app.outgoing = pc;
    plug.send(ev::SessionStarted{sid, false, true, 640, 360});
    app::app_logic(app, gui);
}

// Holds the store writer up (a slow disk, a flood's backlog) until it goes or `seconds`
// have passed, whichever comes first; let_go() tells whether the time ran out.
class StuckWriter {
  public:
    StuckWriter(Store& store, int seconds)
        : thread_([this, db = store.db, seconds] {
              auto stuck = stall_writer(*db);
              started_ = true;
              for (int i = 0; i < seconds * 100 && !release_; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              let_go_ = true;
          }) {
        while (!started_) std::this_thread::yield();
    }
    StuckWriter(const StuckWriter&) = delete;
    StuckWriter& operator=(const StuckWriter&) = delete;
    ~StuckWriter() {
        release_ = true;
        thread_.join();
    }
    bool let_go() const { return let_go_; }

  private:
    std::atomic<bool> started_{false}, release_{false}, let_go_{false};
    std::thread thread_;
};

// Lets the store writer answer the view slot's history request, then one frame takes it.
inline void take_history(app::App& app, app::GuiPort& gui) {
    store_flush(*app.store);
    app::app_logic(app, gui);
}

// One App over a real store in its own home; the network thread's channels are kept by
// `net` instead of a thread.
class AppTest : public ::testing::Test {
  public:
    void SetUp() override {
        ::setenv("TAVRO_HOME", home().c_str(), 1);
        ::setenv("TAVRO_PROTECT_KEY", (tree.path() / "key" / "protect.key").c_str(), 1);
        ::setenv("TAVRO_RELAY", "wss://127.0.0.1:9/ws", 1);
        ::unsetenv("COMPUTERNAME");
    }
    void TearDown() override {
        app.reset();
        store.reset();
        ::unsetenv("TAVRO_HOME");
        ::unsetenv("TAVRO_PROTECT_KEY");
        ::unsetenv("TAVRO_RELAY");
    }

    fs::path home() const { return tree.path() / "home"; }
    std::shared_ptr<Store> open_store() {
        if (!store) store = store_open(home());
        return store;
    }

    app::AppServices services() { return fake_services(clock, net, updates, notices); }

    app::App& make(LaunchOptions opts = {}, bool pass_store = true) {
        app = app::app_new(gui, pass_store ? open_store() : nullptr, std::move(opts), services());
        return *app;
    }

    // One frame `dt` seconds after the last one.
    void frame(double dt = 0.016) {
        clock.advance(std::chrono::duration<double>(dt));
        gui.time += dt;
        app::app_logic(*app, gui);
    }
    void event(NetEvent e) { net->send(std::move(e)); }
    std::vector<NetCmd> sent() { return net->commands(); }

    testing::TempHome tree;
    ManualClock clock;
    FakeGui gui;
    std::shared_ptr<NetPlug> net = std::make_shared<NetPlug>();
    std::shared_ptr<Updates> updates = std::make_shared<Updates>();
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
    std::shared_ptr<Store> store;
    std::unique_ptr<app::App> app;
};

// The kv value of `key` as text; nothing when absent.
inline std::optional<std::string> kv_text(Store& s, std::string_view key) {
    auto b = kv_read(s, key);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
}

}  // namespace tavro::test
