// Pictures of the Home page on the software rasteriser with a fixed-step clock: each
// state in both languages and themes at the usual and the smallest window size. Every
// picture must be more than a blank page; a few are exact goldens. With
// TAVRO_HOME_SHOTS=<dir> every picture is also written there as PNG for a look.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_set>

#include "home_fixture.h"
#include "tests/ui/golden.h"

using namespace tavro;
using namespace tavro::test;

namespace {

struct Scene {
    const char* name;
    bool preview;
    std::function<void(app::App&)> setup;
    double at = 2.0;          // GUI time of the picture
    float narrow_scroll = 0;  // wheel lines down in the small window, where the form is below
    std::function<void(HomeTest&)> act = nullptr;  // input before the picture
};

void add_recents(app::App& a) {
    const auto t = static_cast<std::uint64_t>(app::unix_now(a));
    a.recents = {{"Ayşe'nin çalışma odasındaki masaüstü bilgisayarı", 482913775, t - 40, true},
                 {"Muhasebe · Öztürk", 731002458, t - 3 * 3600, false},
                 {"50% off ##build", 205117890, t - 86400 - 5, true},
                 {"", 910443126, t - 9 * 86400, false}};
    app::order_recents(a);
}

void outgoing(app::App& a, std::uint8_t stage, std::optional<std::string> sas = std::nullopt) {
    a.outgoing =
        app::PendingConnect{"Ofis PC", std::move(sas), std::nullopt, 0.0, 482913775, stage};
}

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        {"empty", false, [](app::App&) {}},
        {"connecting", false,
         [](app::App& a) {
             a.net->relay = {RelayState::Connecting, ""};
             a.own_id.reset();
         }},
        {"offline", false,
         [](app::App& a) {
             a.net->relay = {RelayState::Offline,
                             "tls: certificate verify failed (unable to get local issuer)"};
         }},
        {"recents", false,
         [](app::App& a) {
             add_recents(a);
             a.id_text = "482 913 775";
             a.password_text = "123-45";
         },
         2.0, 16},
        {"id_error", true,
         [](app::App& a) {
             a.otp_shown = true;
             a.id_text = "123 4";
             a.connect_error = true;
             a.show_tips = false;
         },
         2.0, 6},
        {"busy", false,
         [](app::App& a) {
             a.net->cancel_outgoing = true;
             a.id_text = "482 913 775";
         },
         2.0, 6},
        {"entry_menu", false, [](app::App& a) { a.id_text = "482 913 775"; }, 2.0, 6,
         [](HomeTest& t) {
             const auto boxes = t.field_boxes();
             if (!boxes.empty())
                 t.click(ui::Vec2{boxes[0].center().x - 60, boxes[0].center().y},
                         ui::PointerButton::Secondary);
             t.frames(3);
         }},
        {"out_real_0", false, [](app::App& a) { outgoing(a, 255); }},
        {"out_real_2_code", false, [](app::App& a) { outgoing(a, 2, "4071"); }},
        {"out_real_3", false, [](app::App& a) { outgoing(a, 3); }},
        {"out_preview_1", true, [](app::App& a) { outgoing(a, 255); }, 1.5},
        {"out_preview_3", true, [](app::App& a) { outgoing(a, 255); }, 4.0},
    };
    return all;
}

const Scene& scene(std::string_view name) {
    for (const Scene& s : scenes())
        if (s.name == name) return s;
    return scenes().front();
}

// One App of each mode and one window of each size, reused from picture to picture (a
// new store and new fonts for each would cost more than the pictures).
class Studio {
  public:
    Studio() {
        real_.SetUp();
        real_.real();
        preview_.SetUp();
        preview_.preview();
    }
    ~Studio() {
        real_.TearDown();
        preview_.TearDown();
    }

    RgbaImage shoot(const Scene& s, Lang lang, bool night, float w, float h) {
        HomeTest& t = s.preview ? preview_ : real_;
        t.use_window(window(w, h));
        t.dark = night;
        reset(*t.app, !s.preview);
        s.setup(*t.app);
        t.app->lang = lang;
        t.ui().time = s.at;
        t.ui().step = 0;  // a still picture: every frame at the same moment
        // Each picture starts at the top of the page with no menu open (the window is
        // shared): a click beside the page, then the wheel over it.
        t.click({10, h - 10});
        t.frames(2);
        const ui::Vec2 mid = page_rect(w, h).center();
        t.ui().move_to(mid);
        t.ui().input.push(ui::WheelEvent{ui::WheelUnit::Line, {0, 200}, {}});
        t.draw();
        if (w < 1000 && s.narrow_scroll > 0) {
            t.ui().input.push(ui::WheelEvent{ui::WheelUnit::Line, {0, -s.narrow_scroll}, {}});
            t.draw();
        }
        if (s.act) s.act(t);
        t.ui().input.push(ui::PointerGone{});
        t.settle();
        return t.ui().render();
    }

  private:
    struct Shot final : HomeTest {
        void TestBody() override {}
    };

    static void reset(app::App& a, bool real) {
        if (real) {
            a.net->relay = {RelayState::Online, "123456789"};
            a.net->cancel_outgoing = false;
        }
        a.own_id = 123456789;
        a.otp = "274-915";
        a.otp_shown = false;
        a.recents.clear();
        a.recents_order.clear();
        a.id_text.clear();
        a.password_text.clear();
        a.connect_error = false;
        a.show_tips = true;
        a.outgoing.reset();
    }

    ui::OffscreenUi& window(float w, float h) {
        auto& win = windows_[{w, h}];
        if (!win) {
            win = std::make_unique<ui::OffscreenUi>(w, h);
            // The page's faces, baked at once rather than one rebuild per new size.
            using namespace ui;
            for (float size : {11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f}) {
                win->tk.fonts.want(proportional(size));
                win->tk.fonts.want(semibold(size));
            }
            for (float size : {13.0f, 13.5f, 22.0f, 34.0f, 40.0f})
                win->tk.fonts.want(monospace(size));
            win->tk.fonts.want(bold(22));
        }
        return *win;
    }

    Shot real_, preview_;
    std::map<std::pair<float, float>, std::unique_ptr<ui::OffscreenUi>> windows_;
};

// Distinct colours of every fifth pixel: a blank page has a handful.
std::size_t colours(const RgbaImage& img) {
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4 * 5)
        seen.insert(std::uint32_t(img.pixels[i]) << 16 | std::uint32_t(img.pixels[i + 1]) << 8 |
                    img.pixels[i + 2]);
    return seen.size();
}

// The four pictures of a scene at half size in one sheet (Turkish left, night on top),
// for looking at all of them quickly.
void add_to_sheet(RgbaImage& sheet, const RgbaImage& img, int cell) {
    const int hw = img.width / 2, hh = img.height / 2;
    if (!sheet.valid()) sheet = RgbaImage(hw * 2, hh * 2);
    const int ox = (cell % 2) * hw, oy = (cell / 2) * hh;
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += img.pixels[((std::size_t(2 * y + dy) * img.width) + 2 * x + dx) * 4 +
                                          c];
                sheet.pixels[((std::size_t(oy + y) * sheet.width) + ox + x) * 4 + c] =
                    static_cast<std::uint8_t>(sum / 4);
            }
}

TEST(HomeShots, EveryStateInBothLanguagesAndThemesIsDrawn) {
    const char* dir = std::getenv("TAVRO_HOME_SHOTS");
    if (dir) std::filesystem::create_directories(dir);
    Studio studio;
    struct Size {
        float w, h;
        const char* tag;
    };
    for (const Scene& s : scenes())
        for (Size size : {Size{1280, 800, "1280"}, Size{960, 600, "960"}}) {
            RgbaImage sheet;
            int cell = 0;
            for (bool night : {true, false})
                for (Lang lang : {Lang::Tr, Lang::En}) {
                    const std::string name = std::string(s.name) + "_" +
                                             (lang == Lang::Tr ? "tr" : "en") + "_" +
                                             (night ? "night" : "day") + "_" + size.tag;
                    const RgbaImage img = studio.shoot(s, lang, night, size.w, size.h);
                    EXPECT_GT(colours(img), 200u) << name;
                    if (dir) {
                        ASSERT_TRUE(write_png(std::string(dir) + "/" + name + ".png", img));
                        add_to_sheet(sheet, img, cell++);
                    }
                }
            if (dir) {
                const std::string name = std::string(dir) + "/sheet_" + s.name + "_" + size.tag;
                ASSERT_TRUE(write_png(name + ".png", sheet));
            }
        }
}

TEST(HomeShots, Goldens) {
    Studio studio;
    const Scene& recents = scene("recents");
    check_golden(studio.shoot(recents, Lang::En, true, 1280, 800), "home_recents_en_night.png");
    const Scene& code = scene("out_real_2_code");
    check_golden(studio.shoot(code, Lang::Tr, false, 960, 600), "home_outgoing_code_tr_day.png");
}

}  // namespace
