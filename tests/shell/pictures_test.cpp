// Pictures of the shell on the software rasteriser: the whole window in a few states
// (rail open with badges, banners and toasts; the store's notices; the two dialogs; the update
// notices; the remote-screen-only toolbar) in both themes and both languages, each checked not to
// be blank, and written as PNGs to $TAVRO_SHELL_SHOTS when it is set, to look at. Two parts drawn
// alone (the rail and the consent dialog) are exact goldens.
#include <cstdlib>
#include <set>

#include "app/texts.h"
#include "tests/shell/fixture.h"
#include "tests/ui/golden.h"
#include "ui/shell/consent.h"
#include "ui/shell/notices.h"
#include "ui/shell/rail.h"
#include "ui/toolkit/area.h"

namespace tavro::test {
namespace {

// Each scene runs once per entry of kVariants: start() builds a new app in that theme and
// language, the test puts state into it directly or through network events, frames() lets the
// shell act on that state, and snap() renders the result. start() has to come first, because it
// throws away whatever the previous variant left behind. The two tests at the end go another way:
// they draw a single widget through frame_raw() with a theme of their own and compare the render
// with a stored image.
struct Variant {
    bool dark;
    Lang lang;
    const char* name;
};
constexpr Variant kVariants[] = {{true, Lang::En, "night-en"},
                                 {true, Lang::Tr, "night-tr"},
                                 {false, Lang::En, "day-en"},
                                 {false, Lang::Tr, "day-tr"}};

// Counts colours only as far as the blank check needs: it looks at one pixel in seven (4 bytes
// times 7), ignores alpha and stops at 64, so a result of 64 means "64 or more". An empty image
// gives 0.
std::size_t distinct_colours(const RgbaImage& img) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 3 < img.pixels.size() && seen.size() < 64; i += 4 * 7)
        seen.insert(img.pixels[i] | img.pixels[i + 1] << 8 | img.pixels[i + 2] << 16);
    return seen.size();
}

class PicturesTest : public ShellTest {
  public:
    using ShellTest::ShellTest;
    // Returns nothing because ASSERT_TRUE needs a void function; a failed write therefore leaves
    // only this function, and the calling test goes on to its next step.
    void snap(const std::string& scene, const Variant& v) {
        const RgbaImage img = o.render(4);
        // A non-fatal check, so a picture that looks blank is still written below and can be
        // looked at. Nine sampled colours are enough to pass.
        EXPECT_GT(distinct_colours(img), 8u) << scene << " " << v.name << " looks blank";
        const char* dir = std::getenv("TAVRO_SHELL_SHOTS");
        // Unset and empty both mean no files. Otherwise scene "rail" in the first variant becomes
        // shell-rail-night-en.png.
        if (dir && *dir) {
            ASSERT_TRUE(
                write_png(std::string(dir) + "/shell-" + scene + "-" + v.name + ".png", img));
        }
    }
    void start(const Variant& v) {
        // The old app goes before make() builds the next, and the fields are set after it, since
        // they belong to the new object.
        app.reset();
        make();
        app->dark = v.dark;
        app->lang = v.lang;
        app->reduce = true;  // still pictures
        app->applied_dark = 2;
        frames(2);
    }
};

TEST_F(PicturesTest, RailBannersAndToasts) {
    for (const Variant& v : kVariants) {
        start(v);
        app->nav_open = true;
        app->page = Page::Sessions;
        open_host(3, "Destek Masası", true);
        open_view(4);
        // Set again after the two open calls, so the picture shows the sessions page whatever page
        // they switched to.
        app->page = Page::Sessions;
        app->unread = 12;
        app->store->failing->store(true);
        const Texts& tx = texts_for(v.lang);
        // One shared push time gives all four toasts the same age in the picture.
        const double t = o.time;
        app::push_toast_text(app->toasts, tx[tx::kConnectedSessionOpened], app::ToastKind::Success,
                             t);
        app::push_toast_text(app->toasts, tx[tx::kPasswordRenewed], app::ToastKind::Warning, t);
        app::push_toast_text(app->toasts, tx[tx::kAutoUpdateFailed], app::ToastKind::Error, t,
                             std::string(tx[tx::kOpenInBrowser]));
        app::push_toast_text(app->toasts, tx[tx::kOutOfInk], app::ToastKind::Info, t);
        frames(12);  // the error toast has faded in
        snap("rail", v);
        // The flag belongs to this variant's store, so it is cleared before the next start() drops
        // the app.
        app->store->failing->store(false);
    }
}

TEST_F(PicturesTest, StoreNotices) {
    for (const Variant& v : kVariants) {
        start(v);
        // As the per-frame logic reports them: the record set aside, then rows found
        // damaged by the readers of the settings, the identity and the window layout.
        app->store_notice = true;
        for (std::string_view key : {kStateKey, kIdentityKey, kWindowKey})
            ASSERT_TRUE(app->store->note_damaged_kv(key));
        frames(12);
        // One toast for store_notice and one for each of the three damaged keys. A wrong count
        // ends the test before the picture is taken.
        ASSERT_EQ(app->toasts.size(), 4u);
        snap("store-notices", v);
    }
}

TEST_F(PicturesTest, HostBannerWithALongName) {
    for (const Variant& v : kVariants) {
        start(v);
        open_host(3, std::string(64, 'W'), true);
        frames(4);
        snap("host-banner-long", v);
    }
}

TEST_F(PicturesTest, Dialogs) {
    for (const Variant& v : kVariants) {
        start(v);
        net->send(ev::IncomingRequest{7, true, "Ayşe Yılmaz", "4821"});
        frames(4);
        snap("consent", v);
        // The request is dropped first so that the consent dialog is not in the second picture as
        // well.
        app->incoming.reset();
        open_view(9);
        port.close_asks = 1;
        frames(4);
        snap("confirm", v);
    }
}

TEST_F(PicturesTest, UpdateNotices) {
    for (const Variant& v : kVariants) {
        start(v);
        app->update_offer = app::ReleaseInfo{true, "0.6.0", "14,2 MB", "", "/download/t", ""};
        app->update_downloading = true;
        // A copy of the offer, so the banner and the download card show the same release in one
        // picture.
        app->update_download = app->update_offer;
        frames(4);
        snap("update", v);
    }
}

// At the window's smallest size, with the longest version a release document may give.
class SmallWindowPicturesTest : public PicturesTest {
  public:
    SmallWindowPicturesTest() : PicturesTest(960, 600) {}
};

TEST_F(SmallWindowPicturesTest, UpdateNoticesWithALongVersion) {
    for (const Variant& v : kVariants) {
        start(v);
        app->update_offer = app::ReleaseInfo{
            true, std::string(kMaxVersionChars, 'W'), "14,2 MB", "", "/download/t", ""};
        app->update_downloading = true;
        app->update_download = app->update_offer;
        frames(4);
        snap("update-long", v);
        // The download ends but the offer stays: the dialog on the next line is built from it and
        // dereferences it.
        app->update_downloading = false;
        app->confirm = ui::install_update_dialog(*app->update_offer, texts_for(v.lang));
        frames(4);
        snap("update-long-confirm", v);
    }
}

TEST_F(SmallWindowPicturesTest, ToastsWithALongPeerName) {
    for (const Variant& v : kVariants) {
        start(v);
        net->send(ev::PasswordSession{5, false, std::string(64, 'W')});
        // Lets the event become a toast before the second one is pushed. That one is 200 letters
        // without a space, so there is no word break to wrap at, and it carries an action button
        // too.
        frames(2);
        app::push_toast_text(app->toasts, std::string(200, 'M'), app::ToastKind::Error, o.time,
                             std::string(texts_for(v.lang)[tx::kOpenInBrowser]));
        frames(12);
        snap("toasts-long", v);
    }
}

TEST_F(PicturesTest, RemoteScreenOnlyToolbar) {
    for (const Variant& v : kVariants) {
        start(v);
        open_view(4, 918203441, "Muhasebe bilgisayarı (ikinci kat, pencere kenarı)");
        app->remote_only.state = 0;
        // The same id as the view opened above, which ties the toolbar to that session.
        app->remote_only.sid = 4;
        // The pointer rests at the very top edge of the window while the frames run.
        o.move_to({640, 1});
        frames(4);
        snap("remote-toolbar", v);
    }
}

TEST(ShellGolden, RailAtNightAndConsentByDay) {
    {
        ui::OffscreenUi o(240, 720);
        const ui::Theme th = ui::make_theme(true, true, nullptr, nullptr);
        ui::StyleBook styles;
        styles.apply(o.tk, th);
        ui::RailInput in;
        in.width = ui::kRailOpenWidth;
        in.nav_open = true;
        in.page = Page::Chat;
        in.sessions_badge = 2;
        in.chat_badge = 1234;
        // Runs once per frame with a fresh RailClicks that is then discarded, as only the look
        // matters here.
        auto draw = [&] {
            ui::RailClicks out;
            ui::FrameStyle f;
            f.fill = th.surface;
            f.inner = {10, 10, 16, 14};
            ui::left_panel(o.tk, "tavro_nav_rail", in.width, f,
                           [&](ui::Ui& ui) { ui::nav_rail(ui, th, texts_en(), in, out); });
        };
        // Several frames are drawn before the render, so the golden holds a later frame and not
        // the first layout.
        for (int i = 0; i < 4; ++i) o.frame_raw(draw);
        check_golden(o.render(), "shell_rail_night.png");
    }
}

// A separate name because googletest does not allow TEST and TEST_F to share one suite name, and
// ShellGolden is already used with TEST.
class ConsentGolden : public ShellTest {};

TEST_F(ConsentGolden, ConsentByDayInTurkish) {
    make_preview(Lang::Tr);
    app->dark = false;
    app::IncomingRequest r;
    r.peer_name = "Ayşe";
    r.note = "4821";
    r.peer_id = 918203441;
    // Placed straight into the app instead of arriving as a network event, so the dialog's input
    // is exactly these three fields.
    app->incoming = r;
    // The first argument has to agree with app->dark above, because the dialog is handed both the
    // app and this theme.
    const ui::Theme th = ui::make_theme(false, true, nullptr, nullptr);
    ui::StyleBook styles;
    styles.apply(o.tk, th);
    o.clear_rgb = 0xEAF5F6;
    o.tk.shape_log = nullptr;
    for (int i = 0; i < 4; ++i) o.frame_raw([&] { ui::consent_dialog(*app, port, th, o.time); });
    check_golden(o.render(), "shell_consent_day_tr.png");
}

}  // namespace
}  // namespace tavro::test
