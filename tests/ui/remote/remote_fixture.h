#pragma once
// The remote view on headless frames: the application core with its network channels
// captured (tests/app/fixture.h) and a viewer session open, an offscreen window whose
// textures the core can upload to, a test picture of the host's screen and cursor, and
// the input items sent, printed as readable lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/overload.h"
#include "tests/app/fixture.h"
#include "ui/art/theme.h"
#include "ui/host/offscreen.h"
#include "ui/remote/remote.h"

namespace tavro::test {

// The offscreen window's textures as the application core's texture manager.
class OffscreenTextures final : public app::TextureStore {
  public:
    explicit OffscreenTextures(ui::OffscreenUi& o) : o_(o) {}

    std::optional<std::uint64_t> create(std::string_view, int w, int h, const std::uint8_t* rgba,
                                        int stride, app::TextureFilter filter) override {
        RgbaImage img(w, h);
        for (int y = 0; y < h; ++y)
            std::copy_n(rgba + std::size_t(y) * stride, std::size_t(w) * 4,
                        img.pixels.data() + std::size_t(y) * w * 4);
        ui::TextureRef ref = o_.texture(img, filter == app::TextureFilter::Nearest);
        if (!ref) return std::nullopt;
        const std::uint64_t key = next_++;
        live_[key] = {ref, w, h};
        return key;
    }
    bool update(std::uint64_t key, int x, int y, int w, int h, const std::uint8_t* rgba,
                int stride) override {
        auto it = live_.find(key);
        return it != live_.end() && o_.update_texture(it->second.ref, x, y, w, h, rgba, stride);
    }
    std::optional<app::TextureSize> size(std::uint64_t key) const override {
        auto it = live_.find(key);
        if (it == live_.end()) return std::nullopt;
        return app::TextureSize{it->second.w, it->second.h};
    }
    void* toolkit_id(std::uint64_t key) const override {
        auto it = live_.find(key);
        return it == live_.end() ? nullptr : it->second.ref;
    }
    void free(std::uint64_t key) override {
        auto it = live_.find(key);
        if (it == live_.end()) return;
        o_.free_texture(it->second.ref);
        live_.erase(it);
    }

  private:
    struct Tex {
        ui::TextureRef ref;
        int w, h;
    };
    ui::OffscreenUi& o_;
    std::map<std::uint64_t, Tex> live_;
    std::uint64_t next_ = 1;
};

// A desktop-like picture: a two-colour gradient, a grid every 100 pixels, two windows and
// a marker in each corner, so the fit and the letterbox show.
inline RgbaImage test_screen(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.pixels.data() + (std::size_t(y) * w + x) * 4;
            const int gx = x * 255 / std::max(1, w - 1), gy = y * 255 / std::max(1, h - 1);
            int r = 30 + gx / 4, g = 90 + gy / 3, b = 160 + gx / 5;
            if (x % 100 == 0 || y % 100 == 0) r = g = b = 200;
            const bool win1 = x > w / 10 && x < w / 2 && y > h / 8 && y < h / 2;
            const bool win2 = x > w / 2 && x < w * 9 / 10 && y > h / 3 && y < h * 4 / 5;
            if (win1 || win2) {
                r = g = b = 236;
                if ((win1 && y < h / 8 + 28) || (win2 && y < h / 3 + 28)) r = 60, g = 70, b = 90;
            }
            const bool corner = (x < 40 || x >= w - 40) && (y < 40 || y >= h - 40);
            if (corner) r = 240, g = 80, b = 40;
            p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b), p[3] = 255;
        }
    return img;
}

// An arrow pointer of 12 x 19 pixels: white, outlined in black, transparent around it,
// hotspot at its tip (0, 0).
inline std::vector<std::uint8_t> arrow_cursor() {
    constexpr int w = 12, h = 19;
    auto in = [](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        if (y < 16) return x <= y * 11 / 16;
        return x >= 4 && x <= 6;  // the tail
    };
    std::vector<std::uint8_t> px(w * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!in(x, y)) continue;
            const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
            std::uint8_t* p = px.data() + (y * w + x) * 4;
            const std::uint8_t c = edge ? 0 : 255;
            p[0] = p[1] = p[2] = c;
            p[3] = 255;
        }
    return px;
}

inline std::string print_item(const proto::RemoteInput& in) {
    char buf[48];
    std::visit(Overload{
                   [&](const proto::input::MouseMove& m) {
                       std::snprintf(buf, sizeof buf, "move %u,%u", m.x, m.y);
                   },
                   [&](const proto::input::MouseButton& b) {
                       std::snprintf(buf, sizeof buf, "button %u %s", b.button,
                                     b.pressed ? "down" : "up");
                   },
                   [&](const proto::input::Wheel& w) {
                       std::snprintf(buf, sizeof buf, "wheel %d,%d", w.dx, w.dy);
                   },
                   [&](const proto::input::Key& k) {
                       std::snprintf(buf, sizeof buf, "key 0x%02X%s %s", k.scan,
                                     k.extended ? " ext" : "", k.pressed ? "down" : "up");
                   },
               },
               in);
    return buf;
}

class RemoteViewTest : public AppTest {
  public:
    static constexpr std::uint32_t kSid = 77;
    static constexpr std::uint32_t kPeer = 123456789;

    void SetUp() override {
        AppTest::SetUp();
        make();
        app->lang = Lang::En;
        open_view_session(*app, gui, *net, kSid, kPeer);
        (void)sent();
    }

    app::ViewerState& viewer() { return app->net->viewer; }

    // A frame of the host's screen as the core applies it, received at GUI time `at`.
    void give_frame(int w, int h, double at) {
        ev::FrameReady e;
        e.sid = kSid;
        e.frame.width = static_cast<std::uint32_t>(w);
        e.frame.height = static_cast<std::uint32_t>(h);
        const RgbaImage img = test_screen(w, h);
        DecodedTile t;
        t.w = e.frame.width;
        t.h = e.frame.height;
        t.rgba = img.pixels;
        e.frame.tiles.push_back(std::move(t));
        app::apply_frame(viewer(), e, textures, at, std::chrono::steady_clock::now(), {});
    }

    // The host's arrow pointer (shape 7) at a fraction of the frame.
    void give_cursor(std::uint16_t x, std::uint16_t y, bool visible = true) {
        viewer().cursor_channel = true;
        ev::CursorShape s;
        s.sid = kSid;
        s.id = 7;
        s.w = 12;
        s.h = 19;
        s.rgba = arrow_cursor();
        app::apply_cursor_shape(viewer(), s, textures);
        app::apply_cursor_pos(viewer(), ev::CursorPos{kSid, visible, x, y, 7});
    }

    // One frame of the full-window view (remote-screen-only mode).
    void full(bool control = true, bool blocked = false) {
        draw([&](ui::Ui& u) {
            ui::remote_screen_view(*app, gui, u, theme, control, blocked, u.tk().time(), kSid);
        });
    }
    // One frame of the Sessions page's view below a 60-point header, with the status
    // row's room under it.
    void embedded(bool control = true, bool blocked = false) {
        draw([&](ui::Ui& u) {
            u.add_space(60);
            ui::embedded_remote_view(*app, gui, u, theme, control, blocked, u.tk().time(), kSid);
        });
    }
    // Frames of one view until the queued input has all been drawn.
    void settle(bool embedded_view, bool control = true) {
        do {
            if (embedded_view)
                embedded(control);
            else
                full(control);
        } while (o.input.pending());
    }
    // Input of one step and the items it must send.
    struct Step {
        std::function<void()> input;
        std::vector<std::string> want;
    };
    // Each step's input, then one frame of the full-window view (or, with `drain`, as
    // many as its input takes), then the items sent checked.
    void run_full_view(std::span<const Step> steps, bool drain) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            steps[i].input();
            if (drain)
                settle(false);
            else
                full();
            EXPECT_EQ(inputs(), steps[i].want) << "step " << i;
        }
    }
    void draw(const std::function<void(ui::Ui&)>& fn) {
        log.clear();
        o.frame(fn);
    }

    // The input items sent since the last call, each checked to go to the viewed session.
    std::vector<std::string> inputs() {
        std::vector<std::string> out;
        for (const NetCmd& c : sent())
            if (const auto* r = std::get_if<cmd::RemoteInput>(&c)) {
                EXPECT_EQ(r->sid, kSid);
                out.push_back(print_item(r->item));
            }
        return out;
    }

    std::vector<const ui::Shape*> shapes(ui::Shape::Kind k) const {
        std::vector<const ui::Shape*> out;
        for (const ui::Shape& s : log)
            if (s.kind == k) out.push_back(&s);
        return out;
    }
    bool shows_text(std::string_view text) const {
        for (const ui::Shape& s : log)
            if (s.kind == ui::Shape::Kind::Text && s.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    ui::OffscreenUi o{1280, 800};
    ui::ShapeLog log;
    std::shared_ptr<OffscreenTextures> textures = [this] {
        o.tk.shape_log = &log;
        o.step = 0.02;
        return std::make_shared<OffscreenTextures>(o);
    }();
    ui::Theme theme = ui::make_theme(true, false, nullptr, nullptr);
};

}  // namespace tavro::test
