// The consent and confirmation dialogs on headless frames: answers by button, key and
// countdown, the one-second guard on Allow, the texts in both languages, and the effects
// of the confirmation actions.
#include "app/texts.h"
#include "store/rows.h"
#include "tests/shell/fixture.h"
#include "ui/shell/confirm.h"
#include "ui/shell/consent.h"

namespace tavro::test {
namespace {

// The tests put a request or a dialog into a real App, run frames on a fixed-step clock, click
// what the frames painted, and then read the resulting state and network commands. Consent
// requests mostly come in as network events, and the answers are filtered out of the captured
// commands. Confirmation actions are either clicked in their dialog or run directly through
// `ui::run_confirm_action`. Reading the commands also empties them, so a test discards earlier
// traffic before the step it wants to check. Texts are compared through the two language tables
// below.
const Texts& en = texts_en();
const Texts& tr = texts_tr();

// Picks the consent answers out of a mixed command list and keeps their order, so a test can check
// that exactly one was sent.
std::vector<cmd::Answer> answers(std::vector<NetCmd> cmds) {
    std::vector<cmd::Answer> out;
    for (auto& c : cmds)
        if (auto* a = std::get_if<cmd::Answer>(&c)) out.push_back(*a);
    return out;
}

class ConsentTest : public ShellTest {
  public:
    // Can be called again within one test: the app is made the first time only, and a later call
    // sends a new request 7 to the same app. The ASSERT inside leaves just this helper, not the
    // calling test.
    void ask(bool want_control = true, std::string sas = "4821", double timeout = 120.0) {
        if (!app) {
            make();
            app->lang = Lang::En;
            frame();
        }
        net->send(ev::IncomingRequest{7, want_control, "Ayşe", std::move(sas)});
        frame();
        ASSERT_TRUE(app->incoming);
        // The timeout is set after the frame that delivered the event, because `app->incoming`
        // does not exist before it.
        app->incoming->timeout = timeout;
        // Drops the commands sent so far, so that the next `sent()` holds what the test itself
        // caused.
        sent();
    }
};

// 119.2 becomes 120, so a started second still counts as a whole one; exactly 0 stays 0.
TEST(ConsentText, CountdownInBothLanguagesRoundsUp) {
    EXPECT_EQ(ui::consent_countdown_text(texts_en(), 120.0),
              "If you don't answer, the arm is pulled back in 120 s");
    EXPECT_EQ(ui::consent_countdown_text(texts_tr(), 119.2),
              "Yanıt vermezsen 120 sn sonra kol geri çekilir");
    EXPECT_EQ(ui::consent_countdown_text(texts_en(), 0.0),
              "If you don't answer, the arm is pulled back in 0 s");
}

TEST_F(ConsentTest, ShowsWhoAsksTheCodeAndTheChoices) {
    ask(false);
    frames(3);
    EXPECT_TRUE(shows(en[tx::kArmReachingOut]));
    EXPECT_TRUE(shows("Ayşe " + std::string(en[tx::kWantsToConnect])));
    EXPECT_TRUE(shows(en[tx::kWantsToView]));  // a request to view only
    // The code "4821" is painted with a space between its digits, so the search text needs the
    // spaces too.
    EXPECT_TRUE(shows("4 8 2 1"));
    EXPECT_TRUE(shows(en[tx::kCodeMustMatch]));
    EXPECT_FALSE(shows(en[tx::kAllowFileExchange]));  // preview only
    // The control choice of a view-only request cannot be taken.
    run_for(1.1);
    ASSERT_TRUE(click_text_now(en[tx::kLetThemControl]));
    // The click reached the painted choice but `view_only` stays 1, and the answer below therefore
    // grants no control.
    EXPECT_EQ(app->incoming->view_only, 1);
    ASSERT_TRUE(click_text_now(en[tx::kAllow]));
    auto a = answers(sent());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].accept);
    EXPECT_FALSE(a[0].control);
}

TEST_F(ConsentTest, ControlChoicePersistsAndAllowGrantsIt) {
    // An empty code: the dialog must paint neither digits nor a remark about a missing password.
    ask(true, "");
    frames(3);
    EXPECT_FALSE(shows("4 8 2 1"));
    EXPECT_FALSE(shows(en[tx::kRequestWithoutPassword]));
    EXPECT_TRUE(shows(en[tx::kWantsToViewAndControl]));
    ASSERT_TRUE(click_text_now(en[tx::kLetThemControl]));
    EXPECT_EQ(app->incoming->view_only, 0);
    // The frames already run count towards the guard as well, so this full second puts Allow past
    // it.
    run_for(1.0);
    ASSERT_TRUE(click_text_now(en[tx::kAllow]));
    auto a = answers(sent());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].accept);
    EXPECT_TRUE(a[0].control);
    EXPECT_FALSE(app->incoming);
}

TEST_F(ConsentTest, AllowIsIgnoredUntilTheRequestHasBeenShownForASecond) {
    ask();
    // These two frames and the three that carry the click stay well within the guarded second.
    frames(2);
    ASSERT_TRUE(click_text_now(en[tx::kAllow]));
    EXPECT_TRUE(app->incoming);  // too early: nothing answered
    EXPECT_TRUE(answers(sent()).empty());
    // A request that replaces another starts its own second.
    run_for(1.0);
    // Sent directly because `ask()` would reuse id 7. The first request is past its guard by now,
    // so if its time carried over, the next click on Allow would be accepted.
    net->send(ev::IncomingRequest{8, true, "Mallory", ""});
    frame();
    ASSERT_TRUE(app->incoming);
    EXPECT_EQ(app->incoming->sid, 8u);
    sent();
    ASSERT_TRUE(click_text_now(en[tx::kAllow]));
    EXPECT_TRUE(app->incoming);
    EXPECT_TRUE(answers(sent()).empty());
    // Reject is taken at once.
    ASSERT_TRUE(click_text_now(en[tx::kReject]));
    auto a = answers(sent());
    ASSERT_EQ(a.size(), 1u);
    // The answer must name the request on screen, 8, not the replaced 7.
    EXPECT_EQ(a[0].sid, 8u);
    EXPECT_FALSE(a[0].accept);
}

TEST_F(ConsentTest, EscRejectsAndEnterActivatesTheFocusedReject) {
    ask();
    frame();
    o.tap_key(ui::Key::Escape);
    frames(2);
    auto a = answers(sent());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_FALSE(a[0].accept);

    ask();
    frames(2);  // the first frame gave Reject the focus
    o.tap_key(ui::Key::Enter);
    frames(2);
    a = answers(sent());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_FALSE(a[0].accept);
    EXPECT_FALSE(app->incoming);
}

TEST_F(ConsentTest, CountdownRejectsExactlyOnceAndAClickInThatFrameWins) {
    // The deadline of 2.0 s falls inside the 2.2 s run. The further half second then shows that no
    // second rejection follows.
    ask(true, "", 2.0);
    run_for(2.2);
    auto a = answers(sent());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_FALSE(a[0].accept);
    EXPECT_FALSE(app->incoming);
    run_for(0.5);
    EXPECT_TRUE(answers(sent()).empty());

    // The click's release lands in the very frame of the deadline: the click decides.
    ask(true, "", 1.5);
    frames(2);
    // The position is looked up ahead of time and clicked by hand, since `click_text_now` would
    // run three frames and miss the exact one needed here. The 1.5 s timeout leaves Allow past its
    // one-second guard by then.
    const auto allow = find_text(en[tx::kAllow]);
    ASSERT_TRUE(allow);
    // The countdown runs from `first_shown`. The loop stops once one more step would reach 1.5 s,
    // which puts the press just before the deadline and the release on it.
    const double shown = app->incoming->first_shown;
    while (o.time + o.step - shown < 1.5) frame();
    click_at({allow->x + 3, allow->y + 6});
    frame();  // the press, before the deadline
    ASSERT_TRUE(app->incoming);
    // The clock is less than one step past the deadline, so the coming frame is the first that
    // could time out.
    ASSERT_LT(o.time - shown, 1.5 + o.step);
    frame();  // the release, in the deadline's frame
    a = answers(sent());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].accept);
    EXPECT_FALSE(app->incoming);
}

TEST_F(ConsentTest, TurkishCountdownAndPreviewDetails) {
    make_preview(Lang::Tr);
    frame();
    // Placed straight into the app with its defaults, so neither the view nor the control wording
    // appears.
    app::IncomingRequest r;
    r.peer_name = "Ayşe";
    r.peer_id = 918203441;
    app->incoming = r;
    frames(3);
    // A few frames have passed, but rounding up still gives 120.
    EXPECT_TRUE(shows(ui::consent_countdown_text(tr, 120.0)));
    // The peer id is painted in groups of three digits: 918203441 becomes 918 203 441.
    EXPECT_TRUE(shows("Ayşe · 918 203 441 " + std::string(tr[tx::kWantsToConnect])));
    EXPECT_FALSE(shows(tr[tx::kWantsToView]));
    EXPECT_FALSE(shows(tr[tx::kWantsToViewAndControl]));
    EXPECT_TRUE(shows(tr[tx::kAllowFileExchange]));
    ASSERT_TRUE(click_text_now(tr[tx::kAllowFileExchange]));
    EXPECT_EQ(app->incoming->allow_files, 1);
    run_for(1.0);
    ASSERT_TRUE(click_text_now(tr[tx::kAllow]));
    EXPECT_FALSE(app->incoming);
    ASSERT_EQ(app->sessions.size(), 1u);  // the preview opens a sample session
}

class ConfirmTest : public ShellTest {};

// Distinct names let a test tell from the toast which entry was removed.
std::vector<app::SessionEntry> sample_sessions() {
    std::vector<app::SessionEntry> out(3);
    out[0].peer_name = "A";
    out[1].peer_name = "B";
    out[2].peer_name = "C";
    return out;
}

TEST_F(ConfirmTest, LanguageSwitchChangesOnlyTheButtons) {
    make();
    app->lang = Lang::En;
    frame();
    app::confirm_restart_service(*app);
    frames(3);
    EXPECT_TRUE(shows(en[tx::kRestartTheServiceQuestion]));
    EXPECT_TRUE(shows(en[tx::kRestart]));
    EXPECT_TRUE(shows(en[tx::kDismiss]));
    app->lang = Lang::Tr;
    frames(2);
    // The question and its explanation stay in the language the dialog was opened in, while the
    // button labels and the later toast follow the current one.
    EXPECT_TRUE(shows(en[tx::kRestartTheServiceQuestion]));
    EXPECT_TRUE(shows(en[tx::kServiceWillRestart]));
    EXPECT_TRUE(shows(tr[tx::kRestart]));
    EXPECT_TRUE(shows(tr[tx::kDismiss]));
    EXPECT_FALSE(shows(en[tx::kDismiss]));
    ASSERT_TRUE(click_text_now(tr[tx::kRestart]));
    EXPECT_FALSE(app->confirm);
    EXPECT_EQ(app->toasts.back().text, tr[tx::kServiceRestarted]);
}

TEST_F(ConfirmTest, NoticeHasOneButtonAndNoKeyClosesIt) {
    make();
    app->lang = Lang::En;
    frame();
    app::show_connect_error(*app, 918203441, ConnectError::Offline);
    frames(3);
    EXPECT_TRUE(shows(en[tx::kClose]));
    EXPECT_FALSE(shows(en[tx::kDismiss]));
    // Tab comes before the second Enter and Space so that a button able to take the focus would be
    // activated by them.
    for (ui::Key k :
         {ui::Key::Escape, ui::Key::Enter, ui::Key::Tab, ui::Key::Enter, ui::Key::Space})
        o.tap_key(k);
    frames(8);
    EXPECT_TRUE(app->confirm);
    click_at({5, 5});  // beside the window
    frames(3);
    EXPECT_TRUE(app->confirm);
    ASSERT_TRUE(click_text_now(en[tx::kClose]));
    EXPECT_FALSE(app->confirm);
}

TEST_F(ConfirmTest, EndingAPreviewSessionKeepsTheSelectionOnTheSameEntry) {
    make_preview();
    frame();
    app->sessions = sample_sessions();
    struct Row {
        std::size_t removed;
        std::optional<std::size_t> selected, after;
    };
    // With three entries: removing the selected 1 clears the selection, removing 0 moves a
    // selected 2 down to 1, and removing 2 leaves a selected 0 alone.
    for (const Row& r : {Row{1, 1, std::nullopt}, Row{0, 2, 1}, Row{2, 0, 0}}) {
        app->sessions = sample_sessions();
        app->selected_session = r.selected;
        ui::run_confirm_action(*app, port, app::confirm::EndSession{r.removed}, 1.0);
        EXPECT_EQ(app->sessions.size(), 2u);
        EXPECT_EQ(app->selected_session, r.after);
    }
    EXPECT_EQ(app->toasts.back().text, "C " + std::string(en[tx::kSessionClosed]));
    ui::run_confirm_action(*app, port, app::confirm::EndSession{9}, 1.0);  // outside: nothing
    // An index past the end must change nothing, so the two entries left by the last row remain.
    EXPECT_EQ(app->sessions.size(), 2u);
}

TEST_F(ConfirmTest, DeletingChatHistoryKeepsTheLinesOfTheRunningSession) {
    make();
    app->lang = Lang::En;
    frame();
    // The default peer is the one whose history is requested below.
    open_view(12);
    app->net->view_slot->lines = {{"old", "", 0, false, 1}, {"new", "", 0, true, 0}};
    // A history still on its way was read before the deletion: it is not to come.
    app->net->view_slot->history = app::request_chat_history(*app, 918203441);
    ui::run_confirm_action(*app, port, app::confirm::DeleteChatHistory{}, 1.0);
    ASSERT_EQ(app->net->view_slot->lines.size(), 1u);
    EXPECT_EQ(app->net->view_slot->lines[0].text, "new");
    // The pending result is dropped; if it were kept, the deleted lines could come back when it
    // arrived.
    EXPECT_FALSE(app->net->view_slot->history);
    EXPECT_EQ(app->toasts.back().text, en[tx::kChatHistoryDeleted]);

    app->recents = {{"x", 123456789, 5, false}};
    ui::run_confirm_action(*app, port, app::confirm::DeleteRecents{}, 1.0);
    EXPECT_TRUE(app->recents.empty());
    EXPECT_TRUE(app->recents_order.empty());
    EXPECT_EQ(app->toasts.back().text, en[tx::kRecentsDeleted]);
}

// The stored chat and recents: what the two deletions may clear.
std::pair<std::size_t, std::size_t> stored_rows(app::App& a, std::uint32_t peer) {
    // Read before the recents, so that writes still queued are in the database when the query
    // below goes to it directly.
    const std::size_t chat = app::load_chat_history(a, peer).size();  // flushes first
    // Held until the return value is built, which covers the query on the shared connection.
    std::lock_guard lk(a.store->db->conn_mu);
    return {chat, store_load_recents(a.store->db->conn, a.store->db->key).size()};
}

TEST_F(ConfirmTest, DeletionsClearTheStoreInNormalRunsButNeverInPreview) {
    constexpr std::uint32_t kPeer = 918203441;
    // Both passes open the same file in the fixture's temporary home, and the preview pass leaves
    // its rows there.
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "preview" : "normal");
        app.reset();  // one store on the file at a time
        if (preview)
            make_preview();
        else
            make();
        frame();
        store_send(*app->store, store_cmd::ReplaceRecents{{RecentRec{"Ofis", kPeer, 5}}});
        store_send(*app->store, store_cmd::AppendChat{
                                    kPeer, ChatRec{"00112233aabbccdd", true, "hi", 1000, "me"}});
        // Proves that both rows were really stored; without it, the zero counts after the
        // deletions would mean nothing.
        ASSERT_EQ(stored_rows(*app, kPeer), std::make_pair(std::size_t{1}, std::size_t{1}));
        ui::run_confirm_action(*app, port, app::confirm::DeleteChatHistory{}, 1.0);
        ui::run_confirm_action(*app, port, app::confirm::DeleteRecents{}, 1.0);
        EXPECT_TRUE(app->recents.empty());  // what the screen shows goes either way
        // The preview keeps 1 and 1 in the store even though its screen was emptied; a normal run
        // goes to 0 and 0.
        EXPECT_EQ(stored_rows(*app, kPeer), preview
                                                ? std::make_pair(std::size_t{1}, std::size_t{1})
                                                : std::make_pair(std::size_t{0}, std::size_t{0}));
        // Clear the rows for the next pass.
        store_send(*app->store, store_cmd::ClearChat{});
        store_send(*app->store, store_cmd::ClearRecents{});
    }
}

TEST_F(ConfirmTest, InstallUpdateStartsADownloadAndASecondReplacesTheFirst) {
    make();
    app->lang = Lang::En;
    frame();
    const app::ReleaseInfo rel{true, "9.9.9", "", "ab", "/download/t", ""};
    // Set beforehand to show that starting a download clears an older link.
    app->update_link = "https://example/x";
    ui::run_confirm_action(*app, port, app::confirm::InstallUpdate{rel}, 1.0);
    // The fake updater records the version and keeps the sending end open, so the download stays
    // in progress until the test sends a result.
    EXPECT_EQ(updates->downloads, (std::vector<std::string>{"9.9.9"}));
    EXPECT_TRUE(app->update_downloading);
    EXPECT_FALSE(app->update_link);
    ASSERT_TRUE(app->update_download);
    EXPECT_EQ(app->update_download->version, "9.9.9");
    frames(3);
    EXPECT_TRUE(shows(en[tx::kDownloadingUpdate]));
    EXPECT_TRUE(shows(std::string(en[tx::kVersionLabel]) + " v9.9.9"));
    EXPECT_TRUE(o.tk.repaint_wanted());

    // A second download replaces the first: only the newest result is taken.
    ui::run_confirm_action(*app, port, app::confirm::InstallUpdate{rel}, 2.0);
    ASSERT_EQ(updates->senders.size(), 2u);
    // Sending fails because the app let go of the first receiver when it took the second.
    EXPECT_FALSE(updates->senders[0].send(app::UpdateMsg{app::UpdateMsg::Failed{"old"}}));
    ASSERT_TRUE(updates->senders[1].send(app::UpdateMsg{app::UpdateMsg::Failed{"new"}}));
    // The result is picked up by the frame logic, so the flag and the card change only after a
    // frame has run.
    frames(2);
    EXPECT_FALSE(app->update_downloading);
    EXPECT_FALSE(shows(en[tx::kDownloadingUpdate]));
}

TEST_F(ConfirmTest, ManyLinesScrollAndTheAreaNeverShrinksBelowItsFloor) {
    make();
    app->lang = Lang::En;
    frame();
    app::ConfirmDialog d;
    d.title = "T";
    // Far more lines than an 800-point window can hold, which forces the text area to scroll.
    for (int i = 0; i < 80; ++i) d.lines.push_back("line " + std::to_string(i));
    d.action = app::confirm::Notice{};
    app->confirm = d;
    frames(3);
    const auto close = find_text(en[tx::kClose]);
    ASSERT_TRUE(close);
    EXPECT_LT(close->y, 800);  // the button stays on the screen
    // Close must lie below 620 (800 - 220 + 40): the long text fills the height instead of
    // collapsing to a small area.
    EXPECT_GT(close->y, 800 - 220 + 40);
}

}  // namespace
}  // namespace tavro::test
