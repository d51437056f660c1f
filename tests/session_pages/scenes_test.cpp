// Every scene of the session pages in both languages and both themes on the soft
// rasteriser: the page's area is not blank; a few scenes match their goldens exactly
// (TAVRO_UPDATE_GOLDENS=1 writes them anew).
#include <gtest/gtest.h>

#include <set>

#include "tests/session_pages/scenes.h"
#include "tests/ui/golden.h"

using namespace tavro;

namespace {

// Turns page scenes into pictures and judges them in two ways. A Shot names the scene, language
// and theme, and render builds a fresh app for it and draws frames until the page settles. The
// parameterised test puts every scene through the four language and theme pairs and counts pixels,
// while the golden test compares four chosen shots with stored images.
struct Shot {
    std::string scene;
    Lang lang;
    bool dark;
};

RgbaImage render(const Shot& shot, float w, float h) {
    // Nothing here advances this clock, so the app reads the same time from it in every run, as
    // exact comparison needs.
    ManualClock clock;
    test::SceneApp s =
        test::make_scene_app(test::scene_named(shot.scene), clock, shot.lang, shot.dark);
    test::FakeGui gui;
    ui::OffscreenUi o(w, h);
    const ui::Theme th = ui::make_theme(shot.dark, false, nullptr, nullptr);
    ui::StyleBook book;
    book.apply(o.tk, th);
    // At least four frames are drawn before the page may count as settled; the cap of 30 ends the
    // loop for a page that keeps asking for repaints.
    for (int f = 0; f < 30; ++f) {
        test::draw_page(o, *s.app, gui, th);
        if (f > 2 && !o.tk.repaint_wanted() && !o.tk.fonts.needs_build(1.0f)) break;
    }
    return o.render(2);
}

class EveryScene : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(EveryScene, DrawsThePageInEachLanguageAndTheme) {
    for (const Lang lang : {Lang::Tr, Lang::En})
        for (const bool dark : {true, false}) {
            const RgbaImage img = render({GetParam(), lang, dark}, 960, 600);
            ASSERT_TRUE(img.valid());
            const ui::Rgba bg = ui::make_theme(dark, false, nullptr, nullptr).bg;
            // Within the page's area (the mock header and rail aside), a good share of the
            // pixels are not the page colour, in more than a few colours.
            std::size_t painted = 0, total = 0;
            std::set<std::uint32_t> colors;
            for (int y = 80; y < img.height - 10; ++y)
                for (int x = 92; x < img.width - 24; ++x) {
                    const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
                    ++total;
                    if (p[0] != bg.r || p[1] != bg.g || p[2] != bg.b) {
                        ++painted;
                        colors.insert(p[0] << 16 | p[1] << 8 | p[2]);
                    }
                }
            // More than one pixel in a hundred must differ. For a 960 by 600 image the loops visit
            // 510 rows of 844 pixels, 430,440 in all, so at least 4,305 must be painted.
            EXPECT_GT(painted * 100, total)
                << GetParam() << (dark ? " night " : " day ") << (lang == Lang::En ? "en" : "tr");
            EXPECT_GT(colors.size(), 20u) << GetParam();
        }
}

INSTANTIATE_TEST_SUITE_P(SessionPages, EveryScene, ::testing::ValuesIn([] {
                             std::vector<std::string> names;
                             for (const test::Scene& s : test::session_scenes())
                                 names.push_back(s.name);
                             return names;
                         }()),
                         [](const auto& info) {
                             std::string n = info.param;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // preview-live becomes preview_live.
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(SessionGoldens, ExactPictures) {
    const Shot shots[] = {{"preview-live", Lang::En, true},
                          {"chat-live", Lang::Tr, false},
                          {"transfer-preview", Lang::Tr, true},
                          {"preview-hub", Lang::En, false}};
    // The first shot is checked against preview-live_night_en.png, so renaming a scene also
    // changes its golden's name.
    for (const Shot& s : shots)
        test::check_golden(render(s, 960, 600), s.scene + (s.dark ? "_night" : "_day") +
                                                    (s.lang == Lang::En ? "_en" : "_tr") + ".png");
}
