// Toasts, the update banner, the download card and the store banner on headless frames,
// and the icon spin's log.
#include <imgui_internal.h>

#include <fstream>
#include <limits>
#include <string_view>

#include "app/texts.h"
#include "platform/icon_log.h"
#include "tests/shell/fixture.h"
#include "ui/shell/chrome.h"
#include "ui/shell/notices.h"
#include "ui/shell/toasts.h"
#include "ui/toolkit/text_layout.h"

namespace tavro::test {
namespace {

const Texts& en = texts_en();

TEST(ToastLook, FadeSlideAndStickyErrors) {
    using K = app::ToastKind;
    EXPECT_FLOAT_EQ(ui::toast_look(K::Info, 4.0, false).opacity, 0.4f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Info, 0.075, false).opacity, 0.5f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Info, 0.0, false).slide, 12.0f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Info, 0.125, false).slide, 6.0f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Info, 1.0, false).slide, 0.0f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Error, 100.0, false).opacity, 1.0f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Info, 4.1, true).opacity, 1.0f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Info, 4.1, true).slide, 0.0f);
    EXPECT_FLOAT_EQ(ui::toast_look(K::Error, 0.075, true).opacity, 0.5f);
}

TEST_F(ShellTest, ToastsStackFromTheCornerAndExpire) {
    make_preview();
    frame();
    const double t = o.time;
    for (int i = 0; i < 4; ++i)
        app::push_toast_text(app->toasts, "toast " + std::to_string(i), app::ToastKind::Info, t);
    frames(3);
    // Same push time, four areas: the newest lowest, 58 points apart.
    std::vector<float> ys;
    for (int i = 3; i >= 0; --i) {
        auto p = find_text("toast " + std::to_string(i));
        ASSERT_TRUE(p) << i;
        ys.push_back(p->y);
    }
    for (std::size_t k = 1; k < ys.size(); ++k) EXPECT_NEAR(ys[k - 1] - ys[k], 58, 0.5) << k;
    EXPECT_GT(ys[0], 800 - 24 - 58);
    run_for(4.3);
    EXPECT_TRUE(app->toasts.empty());
    EXPECT_FALSE(shows("toast 0"));
}

// A peer with the longest name the network lets through: its toast stays inside the
// window and still says how the peer is in.
TEST_F(ShellTest, AToastWithALongPeerNameStaysInTheWindow) {
    make();
    app->lang = Lang::En;
    frame();
    net->send(ev::PasswordSession{5, true, std::string(64, 'W')});
    frames(4);
    ASSERT_EQ(app->toasts.size(), 1u);
    bool said = false;
    for (const ui::Shape& sh : log)
        said = said ||
               (sh.kind == ui::Shape::Kind::Text &&
                sh.text.find("\xE2\x80\xA6 connected with the password \xC2\xB7 Controlling") !=
                    std::string::npos);
    EXPECT_TRUE(said);
    const ui::Vec2 size =
        o.tk.remembered_size(ui::hash_id(0, ui::toast_area_id(app->toasts.back())));
    EXPECT_GT(size.x, 200);
    EXPECT_LE(size.x, o.tk.screen_rect().width() - 2 * 24);
    // A text that no cut of the name makes fit ends in "…" inside the window as well.
    app::push_toast_text(app->toasts, std::string(300, 'M'), app::ToastKind::Error, o.time);
    frames(4);
    const ui::Vec2 wide =
        o.tk.remembered_size(ui::hash_id(0, ui::toast_area_id(app->toasts.back())));
    EXPECT_LE(wide.x, o.tk.screen_rect().width() - 2 * 24);
}

// A toast a frame, as a stream of chat lines makes them: the toolkit ends up knowing a
// few toast areas, not one for every toast ever shown.
TEST_F(ShellTest, AStreamOfToastsReusesAFewAreas) {
    make_preview();
    frame();
    for (int i = 0; i < 100; ++i) {
        app::push_toast_text(app->toasts, "line " + std::to_string(i), app::ToastKind::Info,
                             o.time);
        frame();
    }
    EXPECT_TRUE(shows("line 99"));
    ImGui::SetCurrentContext(o.context());
    std::size_t areas = 0;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        areas += std::string_view(w->Name).rfind("tavro_toast_", 0) == 0;
    EXPECT_LE(areas, ui::kToastAreas);
}

TEST_F(ShellTest, ErrorToastClosesWithItsCrossAndAnActionOpensTheStoredLinkOnce) {
    make_preview();
    frame();
    app::push_toast_text(app->toasts, "broken", app::ToastKind::Error, o.time);
    run_for(5.0);
    ASSERT_TRUE(shows("broken"));
    ASSERT_TRUE(click_text_now("\xC3\x97"));
    frame();
    EXPECT_TRUE(app->toasts.empty());

    app->update_link = "https://tavro.app/download/x";
    app::push_toast_text(app->toasts, "failed", app::ToastKind::Warning, o.time,
                         std::string(en[tx::kOpenInBrowser]));
    app::push_toast_text(app->toasts, "also", app::ToastKind::Warning, o.time,
                         std::string(en[tx::kOpenInBrowser]));
    frames(3);
    // Two toasts pushed at the same moment are two areas: the click dismisses one.
    ASSERT_TRUE(click_text_now(en[tx::kOpenInBrowser]));
    EXPECT_EQ(port.links, (std::vector<std::string>{"https://tavro.app/download/x"}));
    EXPECT_FALSE(app->update_link);
    EXPECT_NE(shows("failed"), shows("also"));
    ASSERT_TRUE(click_text_now(en[tx::kOpenInBrowser]));  // no link left: only dismissed
    EXPECT_EQ(port.links.size(), 1u);
    frame();
    EXPECT_TRUE(app->toasts.empty());
}

class BannerTest : public ShellTest {
  public:
    void offer(std::string file = "/download/Tavro-9.9.9.exe", std::string size = "12 MB") {
        make();
        app->lang = Lang::En;
        app->update_offer = app::ReleaseInfo{true, "9.9.9", size, "ab", file, ""};
        frames(3);
        ASSERT_TRUE(shows(std::string(en[tx::kNewVersionBefore]) + "9.9.9 " +
                          std::string(en[tx::kNewVersionAfter])));
    }
};

TEST_F(BannerTest, LaterSkipAndDownloadPage) {
    offer();
    ASSERT_TRUE(click_text_now(en[tx::kLater]));
    EXPECT_FALSE(app->update_offer);
    EXPECT_EQ(app->update_remind_after, static_cast<std::uint64_t>(app::unix_now(*app)) + 259200u);
    app.reset();

    offer();
    ASSERT_TRUE(click_text_now(en[tx::kSkipThisVersion]));
    EXPECT_EQ(app->update_skip_version, "9.9.9");
    app.reset();

    offer();
    ASSERT_TRUE(click_text_now(en[tx::kDownload]));
    EXPECT_FALSE(app->update_offer);
    EXPECT_EQ(port.links,
              (std::vector<std::string>{"https://127.0.0.1:9/download/Tavro-9.9.9.exe"}));
    EXPECT_FALSE(app->update_download_rx);
}

TEST_F(BannerTest, ADownloadPathThatIsNoReleasePathOpensNothing) {
    for (const char* file : {"@evil.example/x", "/d x", "/x?y", "x/y", ""}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(ui::update_page_link({true, "1", "", "", file, ""}));
    }
    offer("@evil.example/x");
    ASSERT_TRUE(click_text_now(en[tx::kDownload]));
    EXPECT_TRUE(port.links.empty());
    EXPECT_FALSE(app->update_offer);
}

TEST_F(BannerTest, InstallAsksFirstWithTheSizeOnlyWhenThereIsOne) {
    offer("/download/t", "   ");
    ASSERT_TRUE(click_text_now(en[tx::kDownloadAndInstall]));
    ASSERT_TRUE(app->confirm);
    EXPECT_EQ(app->confirm->title, en[tx::kDownloadAndInstallUpdate]);
    EXPECT_EQ(app->confirm->lines,
              (std::vector<std::string>{std::string(en[tx::kVersionLabel]) + " v9.9.9",
                                        std::string(en[tx::kDownloadRestartContinue])}));
    const auto with_size =
        ui::install_update_dialog({true, "2.0", " 3 MB ", "", "/f", ""}, en).lines;
    ASSERT_EQ(with_size.size(), 3u);
    EXPECT_EQ(with_size[1], std::string(en[tx::kSizeLabel]) + "  3 MB ");
}

// While a dialog is open only the dialog answers: the update banner and the toasts above
// it, and the pages, rail and host banner below it, take neither clicks nor keys.
TEST_F(BannerTest, AnOpenDialogIsTheOnlyThingThatTakesInput) {
    offer();
    app->nav_open = true;  // the rail shows its names
    app::push_toast_text(app->toasts, "broken", app::ToastKind::Error, o.time);
    app->confirm = ui::install_update_dialog({true, "1.0", "", "", "/f", ""}, en);
    app->confirm->title = "Close Tavro?";
    app->confirm->action = app::confirm::QuitApp{};
    frames(3);
    // Each of these is on screen until a click takes it.
    for (std::string_view target : {en[tx::kDownloadAndInstall], en[tx::kLater],
                                    std::string_view("\xC3\x97"), en[tx::kSettings]})
        EXPECT_TRUE(click_text_now(target)) << target;
    frames(2);
    ASSERT_TRUE(app->confirm);
    EXPECT_EQ(app->confirm->title, "Close Tavro?");
    EXPECT_TRUE(app->update_offer);
    EXPECT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->page, Page::Home);
    ASSERT_TRUE(click_text_now(en[tx::kDismiss]));
    EXPECT_FALSE(app->confirm);

    // The consent dialog lets Tab and Enter through to its own buttons alone, and typing
    // reaches no field behind it.
    ASSERT_NE(app->id_entry_widget, 0u);
    o.tk.focus.request(app->id_entry_widget);  // the connect form's ID entry
    frames(2);
    o.type("12");
    frames(2);
    const std::string typed = app->id_text;
    ASSERT_EQ(typed, "12");
    net->send(ev::IncomingRequest{8, true, "Mallory", ""});
    frames(3);
    ASSERT_TRUE(app->incoming);
    o.type("34");
    frames(2);
    EXPECT_EQ(app->id_text, typed);
    for (int i = 0; i < 12 && app->incoming; ++i) {
        o.tap_key(ui::Key::Tab);
        frames(2);
        o.tap_key(ui::Key::Space);
        frames(2);
        EXPECT_TRUE(app->update_offer) << "tab " << i;
        EXPECT_EQ(app->page, Page::Home) << "tab " << i;
        EXPECT_FALSE(app->confirm) << "tab " << i;
    }
}

TEST(BannerFit, LabelGivesWayFirstThenTheButtons) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<float> b{100, 60, 50, 90};  // 300 in all, 4 gaps of 8
    struct Case {
        float label, room;
        ui::BannerWidths want;
    } cases[] = {
        {400, 732, {kInf, kInf}},  // exactly fits
        {400, 1000, {kInf, kInf}},
        {500, 732, {400, kInf}},         // the label is cut to what the buttons leave
        {5000, 482, {150, kInf}},        // down to a third of the items' room (450)
        {5000, 332, {100, 50}},          // then the buttons share the rest: 50 each
        {5000, 362, {110, 170.0f / 3}},  // the narrowest keeps its 50, three share 170
        {80, 362, {80, 70}},             // a short label keeps its width; 50 + 60 + 70 + 70
        {5000, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.label) + " in " + std::to_string(c.room));
        const ui::BannerWidths got = ui::fit_banner_row(c.label, b, c.room, 8);
        EXPECT_FLOAT_EQ(got.label, c.want.label);
        EXPECT_FLOAT_EQ(got.button_cap, c.want.button_cap);
        // Within the room whenever anything was cut.
        if (got.label != kInf) {
            float used = std::min(got.label, c.label) + 32;
            for (float w : b) used += std::min(w, got.button_cap);
            EXPECT_LE(used, std::max(c.room, 32.0f) + 0.01f);
        }
    }
}

// The narrowest the window gets: 960 points, and 738 when the UI scale is raised to 1.3
// in a window at its smallest.
class NarrowBannerTest : public ShellTest, public ::testing::WithParamInterface<float> {
  public:
    NarrowBannerTest() : ShellTest(GetParam(), 600) {}
};

TEST_P(NarrowBannerTest, ALongVersionKeepsEveryButtonOnScreen) {
    const float width = GetParam();
    for (Lang lang : {Lang::En, Lang::Tr}) {
        SCOPED_TRACE(lang == Lang::En ? "en" : "tr");
        app.reset();
        make();
        app->lang = lang;
        const std::string version(kMaxVersionChars, 'W');
        app->update_offer = app::ReleaseInfo{true, version, "", "", "/f", ""};
        frames(3);
        const Texts& tx = texts_for(lang);
        const std::string label = std::string(tx[tx::kNewVersionBefore]) + version + " " +
                                  std::string(tx[tx::kNewVersionAfter]);
        struct Piece {
            std::string text;
            ui::FontId font;
        } pieces[] = {
            {label, ui::text_style(ui::TextStyle::Body)},
            {std::string(tx[tx::kDownloadAndInstall]), ui::text_style(ui::TextStyle::Button)},
            {std::string(tx[tx::kDownload]), ui::text_style(ui::TextStyle::Button)},
            {std::string(tx[tx::kLater]), ui::text_style(ui::TextStyle::Button)},
            {std::string(tx[tx::kSkipThisVersion]), ui::text_style(ui::TextStyle::Button)}};
        std::optional<ui::Vec2> later;
        for (const Piece& p : pieces) {
            // Painted whole, or cut with "…".
            const ui::Shape* shown = nullptr;
            for (const ui::Shape& sh : log) {
                if (sh.kind != ui::Shape::Kind::Text) continue;
                const std::string_view t = sh.text;
                const std::string_view before = tx[tx::kNewVersionBefore];
                if (t == p.text ||
                    (t.ends_with("…") && p.text.starts_with(t.substr(0, t.size() - 3))) ||
                    // The sentence keeps its words and shows the version cut.
                    (p.text == label && t.starts_with(before) &&
                     t.ends_with("… " + std::string(tx[tx::kNewVersionAfter]))))
                    shown = &sh;
            }
            ASSERT_TRUE(shown) << p.text;
            const float x = shown->points[0].x;
            EXPECT_GE(x, 0) << shown->text;
            EXPECT_LE(x + ui::text_width(o.tk.fonts, shown->text, p.font), width) << shown->text;
            if (p.text == tx[tx::kLater]) later = shown->points[0];
        }
        ASSERT_TRUE(later);
        click_at({later->x + 3, later->y + 6});
        frames(3);
        EXPECT_FALSE(app->update_offer);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, NarrowBannerTest, ::testing::Values(960.0f, 738.0f),
                         [](const auto& info) { return std::to_string(int(info.param)); });

TEST_F(ShellTest, StoreBannerInNormalRunsOnly) {
    make();
    app->lang = Lang::En;
    app->store->failing->store(true);
    frames(3);
    EXPECT_TRUE(shows(en[tx::kStoreCannotWrite]));
    app->preview = true;
    frames(2);
    EXPECT_FALSE(shows(en[tx::kStoreCannotWrite]));
    app->store->failing->store(false);
}

TEST_F(ShellTest, IconSpinsWhileReachingOutAndComesBackOnce) {
    // The log goes to this test's own temporary directory.
    const std::string old_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tree.path().c_str(), 1);
    struct Restore {
        std::string v;
        ~Restore() {
            if (v.empty())
                ::unsetenv("TMPDIR");
            else
                ::setenv("TMPDIR", v.c_str(), 1);
        }
    } restore{old_tmp};
    ui::reset_spin_log_state_for_tests();
    std::error_code ec;
    std::filesystem::remove(taskbar_icon_log_path(), ec);
    auto log_lines = [] {
        std::ifstream in(taskbar_icon_log_path());
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find("] ") + 2));
        return out;
    };
    auto count = [&](std::string_view prefix) {
        int n = 0;
        for (const std::string& l : log_lines()) n += l.rfind(prefix, 0) == 0;
        return n;
    };
    make();
    frames(2);
    EXPECT_EQ(count("tick_taskbar_icon: spinning -> false"), 1);
    app::PendingConnect pc;
    pc.peer_name = "x";
    app->outgoing = pc;
    run_for(1.0);
    EXPECT_EQ(count("tick_taskbar_icon: spinning -> true"), 1);
    EXPECT_EQ(count("ensure_taskbar_icon_cache: built 32 ok, 0 failed (of 32)"), 1);
    const int steps = count("show_taskbar_icon_frame:");
    EXPECT_GE(steps, 4);
    EXPECT_LE(steps, 6);  // at most one every 0.2 s
    EXPECT_EQ(port.icons.size(), static_cast<std::size_t>(steps));
    app->outgoing.reset();
    frames(3);
    EXPECT_EQ(count("tick_taskbar_icon: spinning -> false"), 2);
    EXPECT_EQ(port.icons.back(), 64);  // the still icon, once
    EXPECT_EQ(port.icons.size(), static_cast<std::size_t>(steps) + 1);
    EXPECT_FALSE(app->spin_active);
    // With reduced animations nothing spins.
    app->reduce = true;
    app->outgoing = pc;
    run_for(0.5);
    EXPECT_EQ(port.icons.size(), static_cast<std::size_t>(steps) + 1);
}

}  // namespace
}  // namespace tavro::test
