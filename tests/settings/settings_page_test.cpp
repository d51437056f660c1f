// The Settings page on headless frames with synthetic clicks: the one- and two-column
// layout, which rows are live in preview and real mode, what each control writes, the
// language switch, the sound chooser and "Listen", the Security list and toast, the
// Privacy commands and confirmations, the Advanced requests and the About card's update
// check and mascot. Helper programs (zenity, xdg-open) are fakes first on PATH.
#include <cstdlib>

#include "app/texts.h"
#include "page_fixture.h"
#include "tests/notify/helpers.h"

using namespace tavro;
using namespace tavro::test;

namespace {

std::string_view en(std::size_t i) {
    return texts_en()[i];
}
std::string_view tr(std::size_t i) {
    return texts_tr()[i];
}
std::string soon(std::size_t i) {
    return std::string(en(i)) + " \xC2\xB7 " + std::string(en(tx::kSoon));
}

std::vector<bool> allow_open_values(const std::vector<NetCmd>& cmds) {
    std::vector<bool> out;
    for (const NetCmd& c : cmds)
        if (const auto* a = std::get_if<cmd::AllowOpen>(&c)) out.push_back(a->value);
    return out;
}

}  // namespace

TEST_F(SettingsPage, TwoColumnsFromNineHundredPointsAndAdvancedBelowTheTallerColumn) {
    preview().lang = Lang::En;
    struct Case {
        float width;
        bool two;
    };
    for (const Case c :
         {Case{900, true}, Case{899.5f, false}, Case{1164, true}, Case{844, false}}) {
        SCOPED_TRACE(c.width);
        width = c.width;
        settle();
        const std::vector<ui::Rect> k = cards();
        ASSERT_EQ(k.size(), 8u);
        if (c.two) {
            const float col = (std::floor(c.width) - 12) / 2;
            for (int i = 0; i < 6; ++i) {
                EXPECT_FLOAT_EQ(k[i].min.x, i < 3 ? 0 : col + 12);
                EXPECT_FLOAT_EQ(k[i].width(), col);
            }
            EXPECT_FLOAT_EQ(k[3].min.y, k[0].min.y);
            const float taller = std::max(k[2].max.y, k[5].max.y);
            EXPECT_FLOAT_EQ(k[6].min.y, taller + 12);
        } else {
            for (int i = 1; i < 7; ++i) EXPECT_FLOAT_EQ(k[i].min.y, k[i - 1].max.y + 12);
        }
        // The scroll area is a whole number of points wide.
        for (int i : {6, 7}) EXPECT_FLOAT_EQ(k[i].width(), std::floor(c.width));
        EXPECT_FLOAT_EQ(k[7].min.y, k[6].max.y + 12);
    }
}

TEST_F(SettingsPage, TextsKeepClearOfSwitchesAndSegmentLabelsFitTheirCells) {
    for (const Lang lang : {Lang::En, Lang::Tr})
        for (const float w : {900.0f, 1164.0f}) {
            SCOPED_TRACE(::testing::Message() << w << (lang == Lang::En ? " en" : " tr"));
            preview().lang = lang;  // every switch off: the knobs sit at the left end
            app->tray_min = app->msg_notify = app->msg_sound = app->ask_every_time =
                app->show_tips = app->direct_first = app->chat_history = false;
            width = w;
            settle();
            const std::vector<ui::Rect> k = cards();
            for (const ui::Rect& sw : switches()) {
                const bool inside = std::any_of(k.begin(), k.end(), [&](const ui::Rect& c) {
                    return sw.min.x >= c.min.x + 18 && sw.max.x <= c.max.x - 18 + 0.01f &&
                           sw.min.y >= c.min.y && sw.max.y <= c.max.y;
                });
                EXPECT_TRUE(inside) << sw.min.x << "," << sw.min.y;
                for (const ui::Shape* t : texts()) {
                    const ui::Rect r = rect_of(*t);
                    const bool clear = r.max.y <= sw.min.y || r.min.y >= sw.max.y ||
                                       r.max.x <= sw.min.x || r.min.x >= sw.max.x;
                    EXPECT_TRUE(clear) << t->text;
                }
            }
            // Segments are 92 wide whatever their label: a longer one is set smaller.
            for (const std::size_t i : {tx::kQualityAuto, tx::kQualityLowBandwidth, tx::kLogDetail,
                                        tx::kNight, tx::kDay}) {
                const ui::Shape* t = text(texts_for(lang)[i]);
                ASSERT_TRUE(t) << texts_for(lang)[i];
                EXPECT_LE(rect_of(*t).width(), 86.0f) << t->text;
                if (i != tx::kQualityLowBandwidth) {
                    EXPECT_EQ(t->font.size, 13.0f) << t->text;
                }
            }
        }
}

TEST_F(SettingsPage, PlannedRowsAreLiveOnlyInPreview) {
    struct Row {
        std::string text;
        bool preview, real;
    };
    const std::vector<Row> rows = {
        {std::string(en(tx::kStartOnSignIn)), true, false},
        {soon(tx::kStartOnSignIn), false, true},
        {soon(tx::kMinimiseToTray), false, true},
        {std::string(en(tx::kShowMessageNotifications)), true, true},
        {std::string(en(tx::kPlaySound)), true, true},
        {std::string(en(tx::kPermanentAccess)), true, false},
        {soon(tx::kPermanentPassword), false, true},
        {soon(tx::kKnownIdsOnly), false, true},
        {soon(tx::kTwoStepVerification), false, true},
        {std::string(en(tx::kAllowedIds)), true, false},
        {std::string(en(tx::kChange)), true, false},
        {std::string(en(tx::kRelayServer)), true, false},
        {soon(tx::kRelayServer), false, true},
        {soon(tx::kTryDirectFirst), false, true},
        {std::string(en(tx::kQuality)), true, false},
        {soon(tx::kQuality), false, true},
        {std::string(en(tx::kSaveChatHistory)), true, true},
        {std::string(en(tx::kAllowPasswordless)), false, true},
        {std::string(en(tx::kLogLevel)), true, false},
        {soon(tx::kLogLevel), false, true},
        {std::string(en(tx::kReduceAnimations)), true, true},
        {std::string(en(tx::kOpenLogFolder)), true, true},
        {std::string(en(tx::kCheckForUpdates)), true, true},
    };
    for (const bool is_real : {false, true}) {
        SCOPED_TRACE(is_real ? "real" : "preview");
        (is_real ? real() : preview()).lang = Lang::En;
        settle();
        for (const Row& r : rows) EXPECT_EQ(shows(r.text), is_real ? r.real : r.preview) << r.text;
    }
}

TEST_F(SettingsPage, SwitchesWriteTheirFieldsAndSoonRowsNothing) {
    app::App& a = preview();
    a.lang = Lang::En;
    settle();
    struct Flip {
        std::size_t label;
        bool app::App::*field;
    };
    const Flip flips[] = {
        {tx::kStartOnSignIn, &app::App::autostart},
        {tx::kMinimiseToTray, &app::App::tray_min},
        {tx::kShowMessageNotifications, &app::App::msg_notify},
        {tx::kPermanentAccess, &app::App::permanent_access},
        {tx::kAskOnEveryConnection, &app::App::ask_every_time},
        {tx::kKnownIdsOnly, &app::App::only_known},
        {tx::kTwoStepVerification, &app::App::two_factor},
        {tx::kReduceAnimations, &app::App::reduce},
        {tx::kTulposTips, &app::App::show_tips},
        {tx::kShowFps, &app::App::show_fps},
        {tx::kTryDirectFirst, &app::App::direct_first},
        {tx::kSaveChatHistory, &app::App::chat_history},
    };
    for (const Flip& f : flips) {
        SCOPED_TRACE(en(f.label));
        const bool before = a.*f.field;
        flip(en(f.label));
        EXPECT_EQ(a.*f.field, !before);
        flip(en(f.label));
        EXPECT_EQ(a.*f.field, before);
    }
    // Theme, quality and log level: a segment click writes its index.
    click_text(en(tx::kDay));
    EXPECT_FALSE(a.dark);
    settle();
    click_text(en(tx::kQualityLowBandwidth));
    EXPECT_EQ(a.quality, 3u);
    click_text(en(tx::kLogDetail));
    EXPECT_EQ(a.log_level, 3u);
    click_text(en(tx::kLogDetail));  // the chosen one again: nothing changes
    EXPECT_EQ(a.log_level, 3u);

    // Real mode: no soon row reacts, and the choices show their first segment.
    app::App& r = real();
    r.lang = Lang::En;
    r.quality = 2;
    settle();
    for (const std::size_t label : {tx::kStartOnSignIn, tx::kPermanentAccess, tx::kKnownIdsOnly,
                                    tx::kTwoStepVerification, tx::kTryDirectFirst}) {
        flip(soon(label));
    }
    EXPECT_FALSE(r.autostart);
    EXPECT_FALSE(r.permanent_access);
    EXPECT_FALSE(r.only_known);
    EXPECT_FALSE(r.two_factor);
    EXPECT_TRUE(r.direct_first);
    click_text(en(tx::kQualityLowBandwidth));
    EXPECT_EQ(r.quality, 2u);
}

TEST_F(SettingsPage, LanguageSwitchReachesTheCardsBelowAtOnceAndEveryTextNext) {
    app::App& a = preview();
    settle();
    for (std::string_view name : {"Türkçe", "English"}) EXPECT_TRUE(shows(name)) << name;
    EXPECT_TRUE(shows(tr(tx::kGeneral)));
    const ui::Vec2 english = centre_of(*text("English"));
    o.move_to(english);
    o.press(english);
    o.release(english);
    for (int i = 0; i < 4 && a.lang == Lang::Tr; ++i) draw();
    ASSERT_EQ(a.lang, Lang::En);
    // The frame of the click: General was already drawn in Turkish, the rest in English.
    EXPECT_TRUE(shows(tr(tx::kGeneral)));
    EXPECT_TRUE(shows(en(tx::kNotifications)));
    EXPECT_TRUE(shows(en(tx::kAdvanced)));
    draw();
    const std::vector<std::string> switched = drawn_texts();
    // The next frame draws exactly what a page started in English draws.
    app::App& b = preview();
    b.lang = Lang::En;
    settle();
    EXPECT_EQ(switched, drawn_texts());
    for (std::string_view name : {"Türkçe", "English"}) EXPECT_TRUE(shows(name)) << name;
    for (std::size_t i : {tx::kGeneral, tx::kSecurity, tx::kPrivacy, tx::kTagline})
        EXPECT_FALSE(shows(tr(i))) << tr(i);
}

TEST_F(SettingsPage, SoundChipsListenAndTheChooser) {
    TempDir bin;
    PathGuard path(bin.path().string(), false);
    const std::string starts = bin.file("starts");
    auto zenity = [&](const std::string& answer, int status) {
        fake_program(bin, "zenity",
                     "echo x >> " + starts + "; sleep 0.2; printf '%s\\n' '" + answer + "'; exit " +
                         std::to_string(status));
    };
    app::App& a = preview();
    a.lang = Lang::En;
    settle();
    // Sound off: the block is deaf; on: a chip chooses, Listen plays the choice.
    flip(en(tx::kPlaySound));
    ASSERT_FALSE(a.msg_sound);
    click_text(en(tx::kSoundSoft));
    EXPECT_EQ(a.sound_choice, 0u);
    click_text(en(tx::kListen));
    EXPECT_TRUE(notices->sounds.empty());
    flip(en(tx::kPlaySound));
    ASSERT_TRUE(a.msg_sound);
    click_text(en(tx::kSoundSoft));
    EXPECT_EQ(a.sound_choice, 2u);
    click_text(en(tx::kListen));
    EXPECT_EQ(notices->sounds, (std::vector<std::uint64_t>{2}));

    // Two quick clicks open one dialog; a cancelled one keeps "Soft".
    zenity("", 1);
    const std::string choose(en(tx::kChooseFile));
    click_text(choose);
    click_text(choose);
    EXPECT_TRUE(a.sound_chooser);
    ASSERT_TRUE(eventually([&] {
        draw();
        return !a.sound_chooser;
    }));
    EXPECT_EQ(read_file(starts), "x\n");
    EXPECT_EQ(a.sound_choice, 2u);
    EXPECT_TRUE(a.sound_file.empty());

    // A chosen file selects the chip and shows its name; "Drop" hides the name only.
    zenity("/home/u/sesler/zil %s ##.wav", 0);
    click_text(choose);
    ASSERT_TRUE(eventually([&] {
        draw();
        return !a.sound_chooser;
    }));
    EXPECT_EQ(a.sound_choice, 4u);
    EXPECT_EQ(a.sound_file, "/home/u/sesler/zil %s ##.wav");
    draw();
    EXPECT_TRUE(shows("zil %s ##.wav"));
    click_text(en(tx::kListen));
    EXPECT_EQ(notices->sounds.back(), 4u);
    click_text(en(tx::kSoundDrop));
    EXPECT_EQ(a.sound_choice, 0u);
    EXPECT_EQ(a.sound_file, "/home/u/sesler/zil %s ##.wav");
    EXPECT_FALSE(shows("zil %s ##.wav"));

    // No chooser program: the page says the choice is not available.
    PathGuard none(bin.file("nothing-here"), true);
    click_text(choose);
    ASSERT_TRUE(eventually([&] {
        draw();
        return !a.sound_chooser;
    }));
    ASSERT_FALSE(a.toasts.empty());
    EXPECT_EQ(a.toasts.back().text, en(tx::kNotAvailableYet));
    EXPECT_EQ(a.sound_choice, 0u);
}

TEST_F(SettingsPage, SecurityChangeButtonAndAllowedIds) {
    app::App& a = preview();
    a.lang = Lang::En;
    a.allowed_ids = {{"Ev %d", 123456789}, {"Ofis ##", 100000001}};
    settle();
    // "Change" is deaf while permanent access is off; on, each click is one toast.
    click_text(en(tx::kChange));
    EXPECT_TRUE(a.toasts.empty());
    flip(en(tx::kPermanentAccess));
    click_text(en(tx::kChange));
    click_text(en(tx::kChange));
    ASSERT_EQ(a.toasts.size(), 2u);
    EXPECT_EQ(a.toasts[0].text, en(tx::kNotAvailableYet));
    EXPECT_EQ(a.toasts[0].kind, app::ToastKind::Info);
    // The chips read "{name} · {id}  ×" as typed; a click removes that entry only.
    const std::string first = "Ev %d \xC2\xB7 123 456 789  \xC3\x97";
    const std::string second = "Ofis ## \xC2\xB7 100 000 001  \xC3\x97";
    ASSERT_TRUE(shows(first));
    click_text(second);
    ASSERT_EQ(a.allowed_ids.size(), 1u);
    EXPECT_EQ(a.allowed_ids[0].id, 123456789u);
    EXPECT_FALSE(shows(en(tx::kListIsEmpty)));
    click_text(first);
    EXPECT_TRUE(a.allowed_ids.empty());
    EXPECT_TRUE(shows(en(tx::kListIsEmpty)));
}

TEST_F(SettingsPage, PrivacyCommandsAndConfirmations) {
    app::App& a = real();
    a.lang = Lang::En;
    settle();
    (void)sent();  // what the start sent
    // Each change of the passwordless switch is one command with the new value.
    flip(en(tx::kAllowPasswordless));
    flip(en(tx::kAllowPasswordless));
    EXPECT_EQ(allow_open_values(sent()), (std::vector<bool>{false, true}));
    EXPECT_TRUE(a.allow_open);

    // The delete buttons only open their confirmation; the newer replaces the older.
    click_text(en(tx::kDeleteChatHistory));
    ASSERT_TRUE(a.confirm);
    EXPECT_EQ(a.confirm->title, en(tx::kDeleteChatHistoryQuestion));
    EXPECT_EQ(a.confirm->lines,
              (std::vector<std::string>{std::string(en(tx::kDeleteChatHistoryWarning))}));
    EXPECT_TRUE(std::holds_alternative<app::confirm::DeleteChatHistory>(a.confirm->action));
    EXPECT_TRUE(a.confirm->danger);
    EXPECT_EQ(a.confirm->mood, app::MascotMood::Alert);
    click_text(en(tx::kDeleteRecents));
    ASSERT_TRUE(a.confirm);
    EXPECT_EQ(a.confirm->title, en(tx::kDeleteRecentsQuestion));
    EXPECT_TRUE(std::holds_alternative<app::confirm::DeleteRecents>(a.confirm->action));
    EXPECT_TRUE(a.toasts.empty());
}

TEST_F(SettingsPage, AdvancedRestartAndLogFolder) {
    TempDir bin;
    PathGuard path(bin.path().string(), false);
    const std::string opened = bin.file("opened");
    fake_program(bin, "xdg-open", "printf '%s\\n' \"$1\" >> " + opened);
    const char* old_tmp = std::getenv("TMPDIR");
    const std::string keep = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", "/var/tmp/tavro log", 1);

    // Real mode: "Restart service" is shown disabled and does nothing.
    real().lang = Lang::En;
    settle();
    click_text(en(tx::kRestartService));
    EXPECT_FALSE(app->confirm);
    // Two clicks in successive frames open the folder twice.
    const ui::Vec2 folder = centre_of(*text(en(tx::kOpenLogFolder)));
    o.move_to(folder);
    for (int i = 0; i < 2; ++i) {
        o.press(folder);
        o.release(folder);
    }
    draw(6);
    EXPECT_TRUE(eventually([&] { return read_file(opened).size() >= 2 * 19; }));
    EXPECT_EQ(read_file(opened), "/var/tmp/tavro log\n/var/tmp/tavro log\n");

    // Preview: it opens the confirmation.
    preview().lang = Lang::En;
    settle();
    click_text(en(tx::kRestartService));
    ASSERT_TRUE(app->confirm);
    EXPECT_TRUE(std::holds_alternative<app::confirm::RestartService>(app->confirm->action));
    if (old_tmp)
        ::setenv("TMPDIR", keep.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(SettingsPage, CheckForUpdatesRunsOneCheckAtATime) {
    app::App& a = real();
    a.lang = Lang::En;
    settle();
    const int at_start = updates->checks;
    // A check started with the program keeps the button disabled until its result.
    const bool started_at_start = a.update_check_rx.has_value();
    if (started_at_start) {
        click_text(en(tx::kCheckForUpdates));
        EXPECT_EQ(updates->checks, at_start);
        a.update_check_rx.reset();
        draw();
    }
    const std::string label(en(tx::kCheckForUpdates));
    const ui::Vec2 button = centre_of(*text(label));
    o.move_to(button);
    for (int i = 0; i < 2; ++i) {
        o.press(button);
        o.release(button);
    }
    draw(6);
    EXPECT_EQ(updates->checks, at_start + 1);
    EXPECT_TRUE(a.update_check_manual);
    ASSERT_TRUE(a.update_check_rx);
    // The result arrives and the core takes it: enabled again.
    ASSERT_TRUE(updates->sender);
    ASSERT_TRUE(updates->sender->send(app::UpdateCheckResult{}));
    draw(2);
    EXPECT_FALSE(a.update_check_rx);
    click_text(label);
    EXPECT_EQ(updates->checks, at_start + 2);

    // A check that cannot start is reported as a failed one.
    class NoCheck final : public app::Updater {
      public:
        std::optional<Receiver<app::UpdateCheckResult>> start_check(
            std::function<void()>) override {
            return std::nullopt;
        }
        std::string apply(const std::string&, const std::function<void()>&) override { return {}; }
    };
    a.update_check_rx.reset();
    a.services.updater = std::make_shared<NoCheck>();
    a.toasts.clear();
    click_text(label);
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].text, en(tx::kUpdateCheckFailed));

    // Preview mode has no network: the button starts nothing and says nothing.
    app::App& p = preview();
    p.lang = Lang::En;
    settle();
    const int before = updates->checks;
    click_text(label);
    EXPECT_EQ(updates->checks, before);
    EXPECT_TRUE(p.toasts.empty());
}

TEST_F(SettingsPage, FiveQuickTapsOnTheAboutMascotSprayInk) {
    app::App& a = preview();
    a.lang = Lang::En;
    settle();
    // The mascot's box sits at the About card's top left, inside its margin.
    const ui::Rect about = cards().at(7);
    const ui::Vec2 mascot{about.min.x + 18 + 42, about.min.y + 18 + 38};
    click(mascot);
    EXPECT_FALSE(a.mascot.burst);
    EXPECT_EQ(a.mascot.taps.size(), 1u);
    for (int i = 0; i < 4; ++i) click(mascot);
    ASSERT_TRUE(a.mascot.burst);
    EXPECT_EQ(a.mascot.burst->particles.size(), 70u);
    EXPECT_TRUE(a.mascot.taps.empty());
    ASSERT_FALSE(a.toasts.empty());
    EXPECT_EQ(a.toasts.back().text, en(tx::kOutOfInk));
}
