// The screenshot run's rules and files, and the frame-rate overlay, over a fake window:
// settle times, the description line, PNG or BMP by name, and the overlay's label.
#include "ui/host/shot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/common/slurp.h"
#include "tests/ui/process_dir.h"
#include "tests/ui/ui_print.h"
#include "ui/host/offscreen.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

// The window of the run, faked: what was asked of it.
class FakeHost final : public ShotHost {
  public:
    // Repaints without a delay are counted apart from delayed ones, so a test can tell drawing at
    // once from drawing at a slower pace.
    int repaints = 0, closes = 0;
    std::vector<std::chrono::milliseconds> delays;
    // Callbacks are kept, not run: the test delivers the picture by hand, which separates asking
    // for a capture from its arrival.
    std::vector<std::function<void(ShotHost&, RgbaImage)>> captures;
    void request_repaint() override { ++repaints; }
    void request_repaint_after(std::chrono::milliseconds d) override { delays.push_back(d); }
    float pixels_per_point() const override { return 1.25f; }
    // The odd 800.03 shows the rounding in the description line, where it must read 800.0.
    Rect content_rect() const override { return {{0, 0}, {1280.0f, 800.03f}}; }
    void capture(std::function<void(ShotHost&, RgbaImage)> r) override {
        captures.push_back(std::move(r));
    }
    void close() override { ++closes; }
};

std::string temp_path(const std::string& name) {
    return (test::process_dir("tavro_shot_") / name).string();
}

using tavro::test::slurp;

// Each pixel has alpha 0, so an encoder that copies alpha instead of writing 255 is caught. The
// colours all differ, so swapped rows or channels show too.
RgbaImage two_by_two() {
    RgbaImage img(2, 2);
    const std::uint8_t px[16] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 100, 110, 120, 0};
    std::copy(std::begin(px), std::end(px), img.pixels.begin());
    return img;
}

}  // namespace

TEST(Shot, PreviewRunWritesAfterSettlingAndCloses) {
    FakeHost host;
    ShotState s;
    s.shot = temp_path("run.PNG");
    ShotFacts f;
    f.page = Page::Settings;
    f.renderer = "soft";
    // 26 ticks, from 0 to 2.5 s. The tick at 2.6 s is the 27th, hence frames=27 and 27 / 2.6 =
    // 10.4 fps in the description.
    for (int i = 0; i <= 25; ++i) shot_mode_tick(s, host, i * 0.1, f);
    EXPECT_FALSE(s.taken);                                          // still at 2.5 s
    EXPECT_EQ(host.delays.back(), std::chrono::milliseconds(100));  // keeps drawing
    const double t = 2.6;
    shot_mode_tick(s, host, t, f);
    ASSERT_TRUE(s.taken);
    ASSERT_EQ(host.captures.size(), 1u);
    // The description is already on disk here, before the capture has been delivered.
    const std::string info = slurp(*s.shot + ".info");
    EXPECT_EQ(info,
              "renderer=soft adapter=- ppp=1.25 content=[[0.0 0.0] - [1280.0 800.0]] "
              "frames=27 secs=2.60 fps=10.4 page=Settings conn=false net=demo");
    shot_mode_tick(s, host, t + 1, f);  // once only
    EXPECT_EQ(host.captures.size(), 1u);
    // The capture arrives: a PNG (".PNG" in capitals), opaque, then the window closes.
    host.captures[0](host, two_by_two());
    EXPECT_EQ(host.closes, 1);
    auto png = read_png(*s.shot);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 2);
    EXPECT_EQ(png->pixels[3], 255);
    // Red of the second pixel in the top row: the PNG keeps the order of rows and channels.
    EXPECT_EQ(png->pixels[4], 40);
}

TEST(Shot, NetworkTextWaitsForTheRelayAtMostSixSeconds) {
    ShotFacts f;
    f.has_link = true;
    // The limit is the settle time plus six seconds, here 2.5 + 6 = 8.5. At 8.4 there is no text
    // yet, which holds the shot back; at 8.6 the wait is given up and the text says "connecting".
    EXPECT_FALSE(shot_net_text(f, 8.4, 2.5));
    EXPECT_EQ(shot_net_text(f, 8.6, 2.5), "connecting");
    f.relay_state = 1;
    f.relay_text = "123456789";
    EXPECT_EQ(shot_net_text(f, 3.0, 2.5), "\nonline id=123456789");
    f.relay_state = 2;
    f.relay_text = "tls: handshake failed";
    // A failed relay is an answer as well, so it is reported at 3.0 s without waiting for the
    // limit.
    EXPECT_EQ(shot_net_text(f, 3.0, 2.5), "\noffline reason=tls: handshake failed");
    EXPECT_EQ(shot_settle_seconds(true), 8.0);

    // With a link that comes online at 3 s, the description is written on that frame.
    FakeHost host;
    ShotState s;
    s.shot = temp_path("online.bmp");
    s.bench = true;
    f.relay_state = 0;
    // The last tick is at 8.5 s: past the 8 s of settling, but short of 8 + 6 = 14 s, so an
    // undecided relay still holds the shot back.
    for (double t = 0; t < 9; t += 0.5) shot_mode_tick(s, host, t, f);
    EXPECT_FALSE(s.taken);        // settling is 8 s with --bench, then up to 6 s more
    EXPECT_GT(host.repaints, 0);  // at once, every frame
    f.relay_state = 1;
    f.relay_text = "123456789";
    f.outgoing = true;
    shot_mode_tick(s, host, 9.0, f);
    ASSERT_TRUE(s.taken);
    const std::string info = slurp(*s.shot + ".info");
    EXPECT_TRUE(info.ends_with(" conn=true net=\nonline id=123456789")) << info;
    // A renderer left unset in the facts is written as "?".
    EXPECT_NE(info.find("renderer=? "), std::string::npos);
}

TEST(Shot, BmpLayoutAndFileNames) {
    const auto bmp = encode_shot_bmp(two_by_two());
    // 14 bytes of file header, 40 of info header and 2 x 2 pixels of 4 bytes: 54 + 16 = 70. The
    // header fields checked below are little-endian and under 256, so their first byte is enough.
    ASSERT_EQ(bmp.size(), 70u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[2], 70);
    EXPECT_EQ(bmp[10], 54);
    EXPECT_EQ(bmp[14], 40);
    EXPECT_EQ(bmp[18], 2);
    EXPECT_EQ(bmp[22], 2);  // positive height: rows bottom-up
    EXPECT_EQ(bmp[26], 1);
    EXPECT_EQ(bmp[28], 32);
    // The first pixel is the image's bottom-left, B G R 255.
    EXPECT_EQ((std::vector<int>(bmp.begin() + 54, bmp.begin() + 58)),
              (std::vector<int>{90, 80, 70, 255}));
    // Only the ending counts, in either case and with its dot. A bare ".png" is accepted, although
    // std::filesystem finds no extension in such a name.
    for (auto [path, png] :
         {std::pair{"a.png", true}, std::pair{"a.PNG", true}, std::pair{"x.PnG", true},
          std::pair{".png", true}, std::pair{"png", false}, std::pair{"a.bmp", false},
          std::pair{"shot", false}, std::pair{"a.png.bmp", false}})
        EXPECT_EQ(path_wants_png(path), png) << path;
    FakeHost host;
    const std::string p = temp_path("plain");
    save_screenshot(p, two_by_two(), host);
    // Without a .png ending the file is a BMP, recognised here by its 70 bytes.
    EXPECT_EQ(slurp(p).size(), 70u);
    EXPECT_EQ(host.closes, 1);
    // An unwritable path is ignored; the run still ends.
    save_screenshot("/nonexistent-dir/x.png", two_by_two(), host);
    EXPECT_EQ(host.closes, 2);
    EXPECT_EQ(format_content_rect({{0.01f, 0}, {1279.99f, 800}}), "[[0.0 0.0] - [1280.0 800.0]]");
}

TEST(FpsOverlay, SmoothsTheFrameTimeAndShowsTheCause) {
    FpsState s;
    // Made-up times instead of now() make the frame times exact.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(5);
    fps_measure(s, t0);
    EXPECT_EQ(s.frame_ms, 0.0f);  // nothing measured before the second frame
    fps_measure(s, t0 + std::chrono::milliseconds(20));
    EXPECT_FLOAT_EQ(s.frame_ms, 20.0f);
    fps_measure(s, t0 + std::chrono::milliseconds(30));
    // The new frame weighs 15%, the previous average 85%: 1.5 + 17 = 18.5 ms.
    EXPECT_FLOAT_EQ(s.frame_ms, 0.15f * 10 + 0.85f * 20);
    EXPECT_EQ(fps_hud_text(0, 0, "idle (input/animation)"),
              "0.0 ms/frame \xC2\xB7 0 fps \xC2\xB7 idle (input/animation)");
    // Milliseconds are rounded to one decimal, while the rate keeps its float digits. \xC2\xB7 is
    // the middle dot in UTF-8.
    EXPECT_EQ(fps_hud_text(16.66f, 1000.0f / 16.66f, "connecting"),
              "16.7 ms/frame \xC2\xB7 60.02401 fps \xC2\xB7 connecting");

    OffscreenUi o(300, 200);
    ShapeLog log;
    o.tk.shape_log = &log;
    FpsState live;
    auto t = t0;
    for (bool connecting : {false, true}) {
        log.clear();
        for (int i = 0; i < 3; ++i) {
            o.frame_raw([&] { fps_overlay(o.tk, live, t, true, connecting, texts_en()); });
            t += std::chrono::milliseconds(16);
        }
        // The log holds shapes from all three frames, so the loops below keep the last match,
        // which belongs to the newest frame.
        std::string shown;
        for (const Shape& sh : log)
            if (sh.kind == Shape::Kind::Text) shown = sh.text;
        EXPECT_TRUE(shown.ends_with(connecting ? "connecting" : "idle (input/animation)")) << shown;
        // Points into the log, so it is valid only until the next clear.
        const Shape* frame = nullptr;
        for (const Shape& sh : log)
            if (sh.kind == Shape::Kind::Rect) frame = &sh;
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->fill, at_alpha(kBlack, 190));
        EXPECT_EQ(frame->rounding, Rounding::same(8));
        EXPECT_EQ(frame->rect.min, (Vec2{8, 8}));
    }
    // Switched off, it still measures and draws nothing.
    log.clear();
    o.frame_raw([&] { fps_overlay(o.tk, live, t, false, false, texts_en()); });
    EXPECT_TRUE(log.empty());
    EXPECT_GT(live.frame_ms, 0.0f);
}
