// Pictures of the Settings page on the software rasteriser with a fixed-step clock, as
// the window shows it right of a collapsed rail: preview and real mode, both languages,
// both themes, at 1280 x 800, 1024 x 768 (two columns at their narrowest) and
// 960 x 600. Every picture must not be blank; one is an
// exact golden. With TAVRO_SHOT_DIR set, each is also scrolled through and every view
// written there as PNG, to look at.
#include <cstdlib>
#include <set>

#include "page_fixture.h"
#include "tests/ui/golden.h"

using namespace tavro;
using namespace tavro::test;

namespace {

struct Shot {
    bool real;
    Lang lang;
    bool dark;
    float w, h;

    std::string name(int view) const {
        return std::string("settings-") + (real ? "real" : "preview") + "-" +
               (lang == Lang::En ? "en" : "tr") + "-" + (dark ? "night" : "day") + "-" +
               std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)) +
               "-" + std::to_string(view) + ".png";
    }
};

std::size_t colours(const RgbaImage& img) {
    std::set<std::uint32_t> seen;
    for (std::size_t k = 0; k + 3 < img.pixels.size() && seen.size() < 1000; k += 4 * 7)
        seen.insert(std::uint32_t(img.pixels[k]) << 16 | std::uint32_t(img.pixels[k + 1]) << 8 |
                    img.pixels[k + 2]);
    return seen.size();
}

class SettingsShots : public AppTest {
  public:
    // The pictures of one shot: the top of the page, then (with `all`) each view further
    // down until the page's end.
    std::vector<RgbaImage> take(const Shot& s, bool all) {
        app::App& a = s.real ? make() : make([] {
            LaunchOptions o;
            o.demo = true;
            return o;
        }());
        a.lang = s.lang;
        a.dark = s.dark;
        if (!s.real)  // the same sample entries whatever the preview data holds
            a.allowed_ids = {{"Annem", 482913507}, {"Ofis PC", 305118274}};
        if (s.lang == Lang::Tr) {  // the other state of the sound block
            a.sound_choice = 4;
            a.sound_file = "/home/ayse/Sesler/kapı zili.wav";
        }
        ui::OffscreenUi o(s.w, s.h);
        ui::ShapeLog log;
        o.tk.shape_log = &log;
        ui::StyleBook book;
        // A collapsed rail (68), the panel's margins and the page header above.
        const ui::Rect region{{68 + 24, 70}, {s.w - 24, s.h - 10}};
        auto draw = [&](ui::Ui& root) {
            log.clear();
            gui.time = o.time;
            app::app_logic(a, gui);
            const ui::Theme th = ui::make_theme(a.dark, a.reduce, nullptr, nullptr);
            book.apply(o.tk, th);
            const ui::Painter p = root.painter();
            p.rect_fill(root.max_rect(), {}, th.bg);
            p.rect_fill(ui::Rect{{0, 0}, {68, s.h}}, {}, th.surface);
            root.child_rect(region, ui::Layout::top_down(),
                            [&](ui::Ui& r) { ui::settings_page(a, gui, r, th, o.time); });
        };
        auto first_text_y = [&] {
            for (const ui::Shape& sh : log)
                if (sh.kind == ui::Shape::Kind::Text) return sh.points[0].y;
            return 0.0f;
        };
        std::vector<RgbaImage> out;
        o.settle(draw);
        for (int view = 0; view < 12; ++view) {
            out.push_back(o.render(4));
            if (!all) break;
            const float y = first_text_y();
            o.move_to(region.center());
            o.input.push(ui::WheelEvent{ui::WheelUnit::Line, {0, -6}, {}});
            o.settle(draw);
            if (first_text_y() == y) break;  // at the end
        }
        return out;
    }
};

}  // namespace

TEST_F(SettingsShots, EveryModeLanguageThemeAndSize) {
    const char* dir = std::getenv("TAVRO_SHOT_DIR");
    const std::pair<float, float> sizes[] = {{1280, 800}, {1024, 768}, {960, 600}};
    std::vector<Shot> shots;
    std::size_t combination = 0;
    for (const bool real : {false, true})
        for (const Lang lang : {Lang::En, Lang::Tr})
            for (const bool dark : {true, false}) {
                for (std::size_t k = 0; k < std::size(sizes); ++k)
                    // Without a folder to look at, each combination at one size suffices.
                    if (dir || k == combination % std::size(sizes))
                        shots.push_back({real, lang, dark, sizes[k].first, sizes[k].second});
                ++combination;
            }
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name(0));
        const std::vector<RgbaImage> views = take(s, dir != nullptr);
        for (std::size_t v = 0; v < views.size(); ++v) {
            EXPECT_GT(colours(views[v]), 40u) << s.name(static_cast<int>(v));
            if (dir) {
                EXPECT_TRUE(
                    write_png(std::string(dir) + "/" + s.name(static_cast<int>(v)), views[v]));
            }
        }
    }
}

TEST_F(SettingsShots, GoldenPreviewNightEnglish) {
    const std::vector<RgbaImage> top = take({false, Lang::En, true, 1280, 800}, false);
    check_golden(top.at(0), "settings-preview-en-night.png");
}
