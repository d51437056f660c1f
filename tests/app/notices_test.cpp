// Toasts, the failed-connection notice, the answer to a request and the two confirmation
// dialogs the core opens.
#include <gtest/gtest.h>

#include "app/texts.h"
#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

using app::ToastKind;

// Checks the notices by calling the functions behind them directly and passing the time in, so
// most steps need no frame. The toast tests work on bare lists, while the rest use an App and look
// at its toasts, its pending request and its confirm dialog. Those functions only change App
// fields and, for an answer outside preview, send one command. A dialog's action is stored in it
// as data and is not carried out here.
TEST(Toasts, NewestFourKeptAndExpiryByKind) {
    app::Toasts t;
    app::push_toast(t, "error", ToastKind::Error, 0.0);
    for (int i = 1; i <= 3; ++i) app::push_toast_text(t, std::to_string(i), ToastKind::Info, 1.0);
    app::expire_toasts(t, 5.0);  // the error stays; the others are 4 s old
    ASSERT_EQ(t.size(), 4u);
    // The Info toasts were pushed at 1.0, so they are 4.0 s old at the first call and 4.2 s old
    // now. An age equal to the lifetime already counts as expired, while an error has no time
    // limit.
    app::expire_toasts(t, 5.2);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "error");
    app::expire_toasts(t, 1000.0);
    ASSERT_EQ(t.size(), 1u);
    // Being exempt from expiry does not protect the error from the limit of four: the oldest goes
    // first, whatever its kind.
    for (int i = 1; i <= 4; ++i)
        app::push_toast_text(t, "w" + std::to_string(i), ToastKind::Warning, 10.0);
    ASSERT_EQ(t.size(), 4u);  // the fifth push evicted the error, oldest first
    EXPECT_EQ(t[0].text, "w1");
    EXPECT_EQ(t[3].text, "w4");
    app::expire_toasts(t, 10.0 + 4.19);
    EXPECT_EQ(t.size(), 4u);
    // A dismissed toast goes at the next expiry pass although its time is not up; the others stay
    // until they are 4.2 s old.
    t[1].dismissed = 1;
    app::expire_toasts(t, 10.0 + 4.19);
    EXPECT_EQ(t.size(), 3u);
    app::expire_toasts(t, 10.0 + 4.2);
    EXPECT_TRUE(t.empty());
}

// Two toasts can share a time and even a text, so neither can identify one. The serial grows with
// every push across lists and is not zero for the first one.
TEST(Toasts, EachPushHasItsOwnSerialEvenAtTheSameTime) {
    app::Toasts t;
    app::push_toast_text(t, "a", ToastKind::Info, 3.0);
    app::push_toast_text(t, "b", ToastKind::Info, 3.0);
    app::Toasts other;
    app::push_toast_text(other, "c", ToastKind::Info, 3.0);
    EXPECT_NE(t[0].serial, t[1].serial);
    EXPECT_LT(t[1].serial, other[0].serial);  // unique in the process, not per list
    EXPECT_NE(t[0].serial, 0u);
}

using NoticesTest = AppTest;

TEST_F(NoticesTest, FiveQuickTapsStartOneBurstAndItsToast) {
    // Five taps within 2 s start a burst; the sixth counts from one again.
    struct Seq {
        std::vector<double> taps;
        bool burst;
    };
    // The span from the first to the fifth tap must be under 2 s: 1.9 starts a burst, exactly 2.0
    // does not, and four taps are too few however quick.
    for (const Seq& s : {Seq{{0, 0.5, 1.0, 1.5, 1.9}, true}, Seq{{0, 0.5, 1.0, 1.5, 2.0}, false},
                         Seq{{0, 0.1, 0.2, 0.3}, false}}) {
        app::MascotTaps m;
        bool started = false;
        // Each call overwrites the result, so what is compared is the answer to the last tap.
        for (double t : s.taps) started = app::count_mascot_tap(m, t);
        EXPECT_EQ(started, s.burst);
        EXPECT_EQ(m.burst.has_value(), s.burst);
    }
    app::MascotTaps m;
    for (double t : {10.0, 10.1, 10.2, 10.3, 10.4}) app::count_mascot_tap(m, t);
    EXPECT_FALSE(app::count_mascot_tap(m, 10.5));
    // Starting a burst empties the tap list, so the sixth tap stands alone in it. burst_last keeps
    // the time of the tap that set the burst off.
    EXPECT_EQ(m.taps.size(), 1u);
    EXPECT_EQ(m.burst_last, 10.4);
    // Same millisecond, same burst; 70 drops near (40, 700).
    const app::InkBurst a = app::make_ink_burst(12.3456), b = app::make_ink_burst(12.3459);
    ASSERT_EQ(a.particles.size(), 70u);
    // The two start times differ by 0.3 ms, so the drops must match. Each x lies within 12 of the
    // centre 40, from 28 up to but not including 52.
    for (std::size_t i = 0; i < 70; ++i) {
        EXPECT_EQ(a.particles[i].vx, b.particles[i].vx);
        EXPECT_GE(a.particles[i].x, 28);
        EXPECT_LT(a.particles[i].x, 52);
        EXPECT_GE(a.particles[i].radius, 5);
        EXPECT_LT(a.particles[i].radius, 24);
    }

    // On the App: the toast comes with the burst only, in the current language.
    app::App& a_ = make({}, true);
    a_.lang = Lang::En;
    for (double t : {1.0, 1.1, 1.2, 1.3}) app::mascot_tap(a_, t);
    EXPECT_TRUE(a_.toasts.empty());
    app::mascot_tap(a_, 1.4);
    ASSERT_EQ(a_.toasts.size(), 1u);
    EXPECT_EQ(a_.toasts[0].text, texts_en()[tx::kOutOfInk]);
    EXPECT_TRUE(a_.mascot.burst);
}

TEST_F(NoticesTest, AnswerSendsTheComputedControl) {
    app::App& a = make();
    sent();
    app::answer_consent(a, true, 1.0);  // nothing pending
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(a.toasts.empty());
    struct Row {
        std::uint8_t view_only, peer_view_only;
        bool accept, control;
    };
    // Control is granted only if neither side asked for view only. It is worked out apart from the
    // answer, so the refused last row still carries control as true.
    for (const Row& r : {Row{1, 0, true, false}, Row{0, 0, true, true}, Row{0, 1, true, false},
                         Row{0, 0, false, true}}) {
        app::IncomingRequest req;
        req.sid = 5;
        req.view_only = r.view_only;
        req.peer_view_only = r.peer_view_only;
        a.incoming = req;
        a.toasts.clear();
        app::answer_consent(a, r.accept, 2.0);
        EXPECT_FALSE(a.incoming);
        auto cmds = sent();
        ASSERT_EQ(cmds.size(), 1u);
        const auto& ans = std::get<cmd::Answer>(cmds[0]);
        EXPECT_EQ(ans.sid, 5u);
        EXPECT_EQ(ans.accept, r.accept);
        EXPECT_EQ(ans.control, r.control);
        // Only a refusal is confirmed with a toast here; accepting sends the answer and adds none.
        ASSERT_EQ(a.toasts.size(), r.accept ? 0u : 1u);
        if (!r.accept) {
            EXPECT_EQ(a.toasts[0].text, texts_for(Lang::Tr)[218]);
            EXPECT_EQ(a.toasts[0].kind, ToastKind::Warning);
        }
    }
}

TEST_F(NoticesTest, AnswerInPreviewOpensASampleSession) {
    LaunchOptions demo;
    demo.demo = true;
    app::App& a = make(demo);
    // With the list emptied, the session made by the answer is sure to have index 0, which
    // selected_session is then compared with.
    a.sessions.clear();  // without the sample sessions
    app::IncomingRequest req;
    req.peer_name = "Nermo Kestu";
    req.peer_id = 771006239;
    req.view_only = 0;
    a.incoming = req;
    app::answer_consent(a, true, 3.0);
    ASSERT_EQ(a.sessions.size(), 1u);
    EXPECT_EQ(a.sessions[0].peer_name, "Nermo Kestu");
    EXPECT_EQ(a.sessions[0].state, 0);
    EXPECT_EQ(a.sessions[0].latency_ms, 24u);
    // Control comes from the request's view_only of 0. There is no link in preview, so the answer
    // itself creates the entry and opens the Sessions page.
    EXPECT_TRUE(a.sessions[0].control);
    EXPECT_EQ(a.selected_session, 0u);
    EXPECT_EQ(a.page, Page::Sessions);
    EXPECT_EQ(a.page_changed_at, 3.0);
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].kind, ToastKind::Success);
}

TEST_F(NoticesTest, ConnectErrorNoticeInTheCurrentLanguageReplacesTheLast) {
    app::App& a = make();
    a.lang = Lang::En;
    app::show_connect_error(a, 918203441, ConnectError::OpenRefused);
    ASSERT_TRUE(a.confirm);
    EXPECT_EQ(a.confirm->title, "The arm didn't reach");
    ASSERT_EQ(a.confirm->lines.size(), 2u);
    EXPECT_EQ(a.confirm->lines[0], "918 203 441");
    // Finding the text at position 0 tests only how the line begins and leaves its ending open.
    EXPECT_EQ(a.confirm->lines[1].rfind("The other side does not accept connections", 0), 0u);
    EXPECT_FALSE(a.confirm->danger);
    EXPECT_EQ(a.confirm->mood, app::MascotMood::Alert);
    a.lang = Lang::Tr;
    app::show_connect_error(a, 1, ConnectError::NoAnswer);
    EXPECT_EQ(a.confirm->title, "Kol yetişmedi");
    // The id is padded to nine digits and split in threes, so 1 becomes "000 000 001". The second
    // error replaces the open notice instead of waiting behind it.
    EXPECT_EQ(a.confirm->lines, (std::vector<std::string>{"000 000 001", "Yanıt gelmedi."}));
    // Goes through the codes by number, so one without a text is caught even if no other test
    // raises it.
    for (int c = 0; c <= 9; ++c)
        EXPECT_FALSE(app::connect_error_text(Lang::En, static_cast<ConnectError>(c)).empty());
}

TEST_F(NoticesTest, ConfirmationDialogs) {
    LaunchOptions demo;
    demo.demo = true;
    app::App& a = make(demo);
    a.sessions.clear();              // without the sample sessions
    // An index past the end of the list must open nothing, since the dialog needs the peer's name
    // from that entry.
    app::confirm_end_session(a, 0);  // no such entry
    EXPECT_FALSE(a.confirm);
    a.sessions.push_back({"Ofis PC", 0, 0, 5, 24, 918203441, true});
    a.lang = Lang::Tr;
    app::confirm_end_session(a, 0);
    ASSERT_TRUE(a.confirm);
    EXPECT_EQ(a.confirm->title, "Kolu çekeyim mi?");
    EXPECT_EQ(a.confirm->lines, (std::vector<std::string>{"Ofis PC ile oturum kapanacak."}));
    EXPECT_TRUE(a.confirm->danger);
    EXPECT_EQ(std::get<app::confirm::EndSession>(a.confirm->action).index, 0u);
    a.lang = Lang::En;
    // The dialog for ending the session is still open here, and this one takes its place together
    // with its action.
    app::confirm_restart_service(a);
    EXPECT_EQ(a.confirm->title, "Restart the service?");
    EXPECT_FALSE(a.confirm->danger);
    EXPECT_EQ(a.confirm->mood, app::MascotMood::None);
    EXPECT_TRUE(std::holds_alternative<app::confirm::RestartService>(a.confirm->action));
}

}  // namespace
}  // namespace tavro::test
