// Pictures of the remote view on the software rasteriser: the full-window view and the
// Sessions page's view, letterboxed both ways, with the host's cursor, the placeholder
// and the chips, in both themes and both languages, written as PNG files for a look
// (to TAVRO_SHOT_DIR when set, else the test's temporary directory), each checked not
// blank; one of them is an exact golden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "remote_fixture.h"
#include "tests/ui/golden.h"
#include "ui/art/theme.h"

using namespace tavro;
using namespace tavro::ui;

namespace {

using test::RemoteViewTest;

std::string shot_dir() {
    const char* env = std::getenv("TAVRO_SHOT_DIR");
    std::string dir = env && *env ? env : std::string(::testing::TempDir()) + "/remote-shots";
    std::filesystem::create_directories(dir);
    return dir;
}

// Not blank: the picture has many colours, as a frame with text and a picture has.
std::size_t colours(const RgbaImage& img) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < img.pixels.size() && seen.size() < 1000; i += 4 * 7)
        seen.insert(img.pixels[i] << 16 | img.pixels[i + 1] << 8 | img.pixels[i + 2]);
    return seen.size();
}

std::uint32_t hex_of(Rgba c) {
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

struct Screen {
    const char* name;
    bool full_view;
    int w, h;      // the host's frame; 0: none yet
    bool stale;    // no frame for 6 s
    bool focused;  // the view holds the keyboard
};

const Screen kScreens[] = {
    {"full-wide", true, 1600, 900, false, true},  {"full-tall", true, 900, 1400, false, true},
    {"full-waiting", true, 0, 0, false, true},    {"page-wide", false, 2560, 1080, false, false},
    {"page-tall", false, 1080, 1920, true, true}, {"page-waiting", false, 0, 0, false, false},
};

}  // namespace

TEST_F(RemoteViewTest, ScreensInBothThemesAndLanguages) {
    const std::string dir = shot_dir();
    for (const bool dark : {true, false})
        for (const Lang lang : {Lang::En, Lang::Tr})
            for (const Screen& s : kScreens) {
                const std::string name = std::string("remote-") + s.name +
                                         (dark ? "-night" : "-day") +
                                         (lang == Lang::En ? "-en" : "-tr") + ".png";
                SCOPED_TRACE(name);
                TearDown();
                SetUp();
                o.tk.focus.clear();
                app->lang = lang;
                theme = make_theme(dark, false, nullptr, nullptr);
                o.clear_rgb = hex_of(theme.bg);
                if (s.w) {
                    give_frame(s.w, s.h, o.time);
                    give_cursor(21000, 26000);
                    o.time += s.stale ? 6.0 : 1.0;
                }
                auto draw_view = [&](Ui& u) {
                    if (s.full_view) {
                        remote_screen_view(*app, gui, u, theme, true, false, u.tk().time(), kSid);
                        return;
                    }
                    // The page's margins and the room of its header above the view.
                    u.child_rect(u.max_rect().shrink(24), Layout::top_down(), [&](Ui& page) {
                        page.add_space(56);
                        embedded_remote_view(*app, gui, page, theme, true, false, page.tk().time(),
                                             kSid);
                    });
                };
                if (!s.full_view && s.focused) {
                    draw(draw_view);
                    o.tk.focus.take(hash_id(0, "tavro_remote_view"));
                }
                o.settle(draw_view);
                const RgbaImage img = o.render();
                EXPECT_GT(colours(img), s.w ? 100u : 3u);
                EXPECT_TRUE(write_png(dir + "/" + name, img));
            }
}

TEST_F(RemoteViewTest, GoldenOfTheSessionsPageViewAtNight) {
    ui::OffscreenUi small(640, 400);
    auto store = std::make_shared<test::OffscreenTextures>(small);
    small.clear_rgb = hex_of(theme.bg);
    textures = store;
    give_frame(1600, 900, 0);
    give_cursor(30000, 20000);
    small.time = 1.0;
    auto draw_view = [&](Ui& u) {
        u.child_rect(u.max_rect().shrink(16), Layout::top_down(), [&](Ui& page) {
            page.add_space(20);
            embedded_remote_view(*app, gui, page, theme, true, false, page.tk().time(), kSid);
        });
    };
    small.settle(draw_view);
    test::check_golden(small.render(), "remote_view_night_1x.png");
    viewer().texture.reset();
    viewer().cursors.clear();
}
