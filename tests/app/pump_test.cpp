// The network event pump over all fifteen events: what each one changes in the App, the
// toasts and dialogs it opens, and the commands it sends back; and how it works through
// a backlog: a budget per frame, one notice per burst, the store writer's pace.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/texts.h"
#include "store/commands.h"
#include "tests/app/fixture.h"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

const Texts& tr = texts_for(Lang::Tr);

class PumpTest : public AppTest {
  public:
    void SetUp() override {
        AppTest::SetUp();
        make();
        sent();  // the first password and the open switch
    }
    app::App& a() { return *app; }
    app::NetLink& link() { return *app->net; }

    void online(const std::string& id = "123456789") {
        event(ev::Relay{{RelayState::Online, id}});
        frame();
    }
    std::uint32_t open_viewer(std::uint32_t sid = 40, std::uint32_t peer = 918203441) {
        app::PendingConnect pc;
        pc.peer_name = "Ofis PC";
        pc.peer_id = peer;
        a().outgoing = pc;
        event(ev::SessionStarted{sid, false, true, 640, 360});
        frame();
        return sid;
    }
    std::uint32_t open_host(std::uint32_t sid = 30, const std::string& name = "Ada") {
        event(ev::PasswordSession{sid, true, name});
        event(ev::SessionStarted{sid, true, true, 1280, 1024});
        frame();
        return sid;
    }
    template <class C>
    std::vector<C> sent_of() {
        std::vector<C> out;
        for (auto& c : sent())
            if (auto* x = std::get_if<C>(&c)) out.push_back(*x);
        return out;
    }
};

TEST_F(PumpTest, RelayStatusOwnIdAndPresencePoll) {
    online("123456789");
    EXPECT_EQ(a().own_id, 123456789u);
    EXPECT_TRUE(sent_of<cmd::Presence>().empty());  // no recents: nothing to ask
    a().recents = {{"x", 100000001, 1, true}, {"y", 555555555, 2, true}};
    frame(31);
    auto polls = sent_of<cmd::Presence>();
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].ids, (std::vector<std::string>{"100000001", "555555555"}));
    frame(1);
    EXPECT_TRUE(sent_of<cmd::Presence>().empty());  // 30 s apart
    // An own-ID text that is no peer ID: stored as the status, the ID stays, and the
    // poll goes out in the same frame.
    event(ev::Relay{{RelayState::Online, "12345678x"}});
    frame();
    EXPECT_EQ(link().relay.text, "12345678x");
    EXPECT_EQ(a().own_id, 123456789u);
    EXPECT_EQ(sent_of<cmd::Presence>().size(), 1u);
    event(ev::Presence{{"555555555"}});
    frame();
    EXPECT_FALSE(a().recents[0].online);
    EXPECT_TRUE(a().recents[1].online);
    event(ev::Presence{{}});
    frame();
    EXPECT_FALSE(a().recents[1].online);
    event(ev::Relay{{RelayState::Offline, "tls: refused"}});
    frame();
    EXPECT_EQ(link().relay.state, RelayState::Offline);
}

TEST_F(PumpTest, CancelledAttemptConsumesItsProgressOrItsFailure) {
    link().cancel_outgoing = true;
    event(ev::OutgoingProgress{5, OutgoingPhase::Paired});
    event(ev::OutgoingProgress{5, OutgoingPhase::KeysAgreed});
    frame();
    auto d = sent_of<cmd::Disconnect>();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].sid, 5u);
    EXPECT_FALSE(link().cancel_outgoing);

    link().cancel_outgoing = true;
    a().outgoing = app::PendingConnect{};
    event(ev::ConnectFailed{ConnectError::Denied});
    frame();
    EXPECT_FALSE(a().confirm);
    EXPECT_FALSE(link().cancel_outgoing);
}

TEST_F(PumpTest, ProgressCheckCodeAndFailureOfTheAttempt) {
    app::PendingConnect pc;
    pc.peer_id = 918203441;
    a().outgoing = pc;
    a().password_text = "123456";
    event(ev::Sas{77, "1111"});  // the attempt's sid is not known yet: taken
    event(ev::OutgoingProgress{9, OutgoingPhase::HelloSent});
    event(ev::Sas{8, "2222"});  // another session's: dropped
    frame();
    EXPECT_EQ(a().outgoing->sid, 9u);
    EXPECT_EQ(a().outgoing->stage, 2);
    EXPECT_EQ(a().outgoing->sas, "1111");
    event(ev::Sas{9, "3333"});
    event(ev::ConnectFailed{ConnectError::WrongPassword});
    frame();
    EXPECT_FALSE(a().outgoing);
    EXPECT_TRUE(a().password_text.empty());
    EXPECT_TRUE(a().focus_password);
    ASSERT_TRUE(a().confirm);
    EXPECT_EQ(a().confirm->title, tr[tx::kArmDidntReach]);
    EXPECT_EQ(a().confirm->lines, (std::vector<std::string>{"918 203 441", std::string(tr[268])}));
    EXPECT_TRUE(std::holds_alternative<app::confirm::Notice>(a().confirm->action));
    // A failure without an attempt shows nothing.
    a().confirm.reset();
    event(ev::ConnectFailed{ConnectError::Busy});
    frame();
    EXPECT_FALSE(a().confirm);
}

TEST_F(PumpTest, SecondRequestReplacesTheFirstAndRefusesIt) {
    event(ev::IncomingRequest{1, true, "Nermo", "1234"});
    frame();
    ASSERT_TRUE(a().incoming);
    EXPECT_EQ(a().incoming->note, "1234");
    EXPECT_EQ(a().incoming->timeout, 120.0);
    EXPECT_EQ(a().incoming->view_only, 1);
    EXPECT_EQ(a().incoming->peer_view_only, 0);
    EXPECT_EQ(gui.commands, (std::vector<std::string>{"unminimize", "focus", "attention"}));
    EXPECT_TRUE(sent_of<cmd::Answer>().empty());
    ASSERT_TRUE(a().consent_started);

    // The replaced request is answered at once, never left pending; an empty check code
    // is no check code.
    event(ev::IncomingRequest{2, false, "Talvik", ""});
    frame();
    EXPECT_EQ(a().incoming->sid, 2u);
    EXPECT_EQ(a().incoming->peer_name, "Talvik");
    EXPECT_FALSE(a().incoming->note);
    EXPECT_EQ(a().incoming->peer_view_only, 1);
    auto answers = sent_of<cmd::Answer>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].sid, 1u);
    EXPECT_FALSE(answers[0].accept);
    EXPECT_FALSE(answers[0].control);

    // A host session start, for either request, closes the dialog.
    event(ev::SessionStarted{1, true, false, 800, 600});
    frame();
    EXPECT_FALSE(a().incoming);
    ASSERT_TRUE(link().host_slot);
    EXPECT_EQ(link().host_slot->peer_name, "");  // the note is of sid 2
}

TEST_F(PumpTest, PasswordSessionNamesTheHostSlot) {
    open_host(3, "Ada");
    ASSERT_EQ(a().toasts.size(), 1u);
    EXPECT_EQ(a().toasts[0].text, "Ada " + std::string(tr[259]) + " · " + std::string(tr[260]));
    EXPECT_EQ(a().toasts[0].kind, app::ToastKind::Warning);
    EXPECT_EQ(gui.commands, (std::vector<std::string>{"attention"}));  // the window is known
    ASSERT_TRUE(link().host_slot);
    EXPECT_EQ(link().host_slot->peer_name, "Ada");
    EXPECT_EQ(link().host_slot->control, 1);
    // The note was consumed: a later host session has no name.
    event(ev::SessionStarted{4, true, false, 1, 1});
    frame();
    EXPECT_EQ(link().host_slot->sid, 4u);
    EXPECT_EQ(link().host_slot->peer_name, "");
}

TEST_F(PumpTest, SessionEndedTable) {
    enum Slot { Host, View, Consent };
    struct Row {
        Slot slot;
        EndReason reason;
        std::size_t toast;
        bool renew;
    };
    for (const Row& r :
         {Row{Host, EndReason::PeerEnded, 288, true},
          Row{Host, EndReason::ConnectionLost, 289, true},
          Row{Host, EndReason::TimedOut, 289, true}, Row{View, EndReason::EndedHere, 287, false},
          Row{View, EndReason::CaptureFailed, 290, false},
          Row{View, EndReason::ProtocolError, 289, false},
          Row{Consent, EndReason::ConnectionLost, 288, true}}) {
        a().toasts.clear();
        const std::uint32_t sid = 60;
        if (r.slot == Host) open_host(sid);
        if (r.slot == View) open_viewer(sid);
        if (r.slot == Consent) {
            event(ev::IncomingRequest{sid, true, "Nermo", "4321"});
            frame();
        }
        a().chat_sid = sid;
        a().toasts.clear();
        sent();
        const std::string before = a().otp;
        event(ev::SessionEnded{sid, r.reason});
        frame();
        ASSERT_EQ(a().toasts.size(), 1u) << int(r.reason);
        EXPECT_EQ(a().toasts[0].text, tr[r.toast]) << int(r.reason);
        EXPECT_EQ(a().toasts[0].kind, app::ToastKind::Info);
        EXPECT_FALSE(link().host_slot);
        EXPECT_FALSE(link().view_slot);
        EXPECT_FALSE(a().incoming);
        EXPECT_FALSE(a().chat_sid);
        auto pw = sent_of<cmd::SetPassword>();
        EXPECT_EQ(pw.size(), r.renew ? 1u : 0u) << int(r.reason);
        if (r.renew) {
            EXPECT_EQ(pw[0].text, a().otp);
            EXPECT_NE(a().otp, before);
        }
    }
}

TEST_F(PumpTest, ViewerSessionStartNeedsAnAttempt) {
    event(ev::SessionStarted{11, false, true, 640, 360});
    frame();
    EXPECT_FALSE(link().view_slot);
    auto d = sent_of<cmd::Disconnect>();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].sid, 11u);

    a().recents = {{"Ofis PC", 918203441, 5, false}, {"Other", 771006239, 9, false}};
    a().password_text = "123456";
    open_viewer(12, 918203441);
    ASSERT_TRUE(link().view_slot);
    EXPECT_EQ(link().view_slot->peer_name, "Ofis PC");
    EXPECT_EQ(link().view_slot->peer_id, 918203441u);
    EXPECT_EQ(link().view_slot->width, 640u);
    EXPECT_FALSE(a().outgoing);
    EXPECT_TRUE(a().password_text.empty());
    EXPECT_EQ(a().page, Page::Sessions);
    EXPECT_GT(a().recents[0].seen, 1000u);
    EXPECT_TRUE(a().recents[0].online);
    EXPECT_EQ(a().recents_order.front(), 0u);  // seen last, shown first
    ASSERT_FALSE(a().toasts.empty());
    EXPECT_EQ(a().toasts.back().text, tr[200]);
    EXPECT_EQ(a().toasts.back().kind, app::ToastKind::Success);

    // A peer not in the list is added under its grouped ID.
    event(ev::SessionEnded{12, EndReason::EndedHere});
    open_viewer(13, 123456789);
    ASSERT_EQ(a().recents.size(), 3u);
    EXPECT_EQ(a().recents[2].name, "123 456 789");
    EXPECT_TRUE(a().recents[2].online);
}

TEST_F(PumpTest, ChatNotificationsFollowWhatTheUserWatches) {
    struct Row {
        const char* name;
        Page page;
        bool focused, minimized, notify, sound;
        bool toast, unread, popup, attention, plays;
    };
    const std::uint32_t sid = open_viewer(40);
    for (const Row& r : {
             Row{"watching", Page::Chat, true, false, true, true, false, false, false, false,
                 false},
             Row{"other page", Page::Home, true, false, true, true, true, true, true, false, true},
             Row{"chat but unfocused", Page::Chat, false, false, true, true, false, true, true,
                 true, true},
             Row{"no popup", Page::Home, true, true, false, true, true, true, false, true, true},
             Row{"silent", Page::Home, true, false, true, false, true, true, true, false, false},
         }) {
        a().page = r.page;
        a().chat_sid = sid;
        gui.facts.focused = r.focused;
        gui.facts.minimized = r.minimized;
        a().msg_notify = r.notify;
        a().msg_sound = r.sound;
        a().toasts.clear();
        a().unread = 0;
        a().last_sound.reset();
        gui.commands.clear();
        {
            std::lock_guard lk(a().popup->state_mu);
            a().popup->message.clear();
        }
        notices->sounds.clear();
        const std::size_t lines = link().view_slot->lines.size();
        event(ev::ChatReceived{sid, "selam"});
        frame();
        SCOPED_TRACE(r.name);
        EXPECT_EQ(link().view_slot->lines.size(), lines + 1);
        EXPECT_EQ(link().view_slot->lines.back().text, "selam");
        EXPECT_FALSE(link().view_slot->lines.back().out);
        EXPECT_EQ(!a().toasts.empty(), r.toast);
        EXPECT_EQ(a().unread, r.unread ? 1u : 0u);
        {
            std::lock_guard lk(a().popup->state_mu);
            EXPECT_EQ(a().popup->message, r.popup ? "selam" : "");
            a().popup->message.clear();
        }
        EXPECT_EQ(gui.commands == std::vector<std::string>{"attention"}, r.attention);
        EXPECT_EQ(notices->sounds.size(), r.plays ? 1u : 0u);
    }
    // At most one sound per 1.5 s of toolkit time.
    a().page = Page::Home;
    a().msg_sound = true;
    notices->sounds.clear();
    event(ev::ChatReceived{sid, "1"});
    frame(0.5);
    event(ev::ChatReceived{sid, "2"});
    frame(0.5);
    event(ev::ChatReceived{sid, "3"});
    frame(1.0);
    EXPECT_EQ(notices->sounds.size(), 2u);
}

TEST_F(PumpTest, LongChatMessageIsCutForTheToastAndThePopup) {
    const std::uint32_t sid = open_viewer(40);
    a().page = Page::Home;
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
    // The card takes the colours the window's theme last gave it.
    app::PopupColors colors;
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = {static_cast<std::uint8_t>(i), 2, 3};
    a().popup_colors = colors;
    event(ev::ChatReceived{sid, text});
    frame();
    ASSERT_FALSE(a().toasts.empty());
    EXPECT_EQ(a().toasts.back().text, "Ofis PC: " + text.substr(0, 80));
    std::lock_guard lk(a().popup->state_mu);
    EXPECT_TRUE(a().popup->has_colors);
    EXPECT_EQ(a().popup->colors[5], (app::RgbTriple{5, 2, 3}));
    EXPECT_EQ(a().popup->message, text.substr(0, 119) + "…");
    EXPECT_EQ(a().popup->title, "Ofis PC");
    EXPECT_EQ(a().popup->detail, "918 203 441");
    EXPECT_EQ(a().popup->sid, sid);
}

TEST_F(PumpTest, ChatOfNoSessionIsDroppedAndEachSessionKeepsItsNewestLines) {
    event(ev::ChatReceived{99, "lost"});
    frame();
    EXPECT_TRUE(a().toasts.empty());
    const std::uint32_t sid = open_host(30);
    for (std::size_t i = 0; i < app::kChatLinesKept + 5; ++i)
        event(ev::ChatReceived{sid, std::to_string(i)});
    frame();
    const auto& lines = link().host_slot->lines;
    ASSERT_EQ(lines.size(), app::kChatLinesKept);
    EXPECT_EQ(lines.front().text, "5");
    EXPECT_EQ(lines.back().text, std::to_string(app::kChatLinesKept + 4));
}

TEST_F(PumpTest, PasswordRenewedByTheNetworkThread) {
    sent();
    event(ev::PasswordRenewed{"987-654"});
    frame();
    EXPECT_EQ(a().otp, "987-654");
    ASSERT_EQ(a().toasts.size(), 1u);
    EXPECT_EQ(a().toasts[0].text, tr[291]);
    EXPECT_EQ(a().toasts[0].kind, app::ToastKind::Warning);
    EXPECT_TRUE(sent_of<cmd::SetPassword>().empty());  // installed by the thread itself
}

TEST_F(PumpTest, ViewerEventsOfOtherSessionsAreDroppedAndFramesAlwaysReleased) {
    const std::uint32_t sid = open_viewer(40);
    auto token = std::make_shared<FrameToken>();
    auto frame_of = [&](std::uint32_t s) {
        ev::FrameReady f{s, {}};
        f.frame.width = 64;
        f.frame.height = 64;
        f.frame.tiles.push_back({std::vector<std::uint8_t>(16 * 16 * 4, 200), 0, 0, 16, 16});
        f.frame.token = FrameTokenRef(token);
        return f;
    };
    event(frame_of(sid + 1));
    event(ev::PeerCaps{sid + 1, 1});
    event(ev::CursorShape{sid + 1, 7, 2, 2, 0, 0, std::vector<std::uint8_t>(16, 255)});
    event(ev::CursorPos{sid + 1, true, 10, 20, 7});
    EXPECT_EQ(token->count(), 1u);
    frame();
    EXPECT_EQ(token->count(), 0u);
    EXPECT_FALSE(link().viewer.texture);
    EXPECT_FALSE(link().viewer.cursor_channel);
    EXPECT_TRUE(link().viewer.cursors.empty());
    EXPECT_EQ(link().viewer.cursor_visible, 2);

    event(frame_of(sid));
    event(ev::PeerCaps{sid, 1});
    event(ev::CursorShape{sid, 7, 2, 2, 1, 1, std::vector<std::uint8_t>(16, 255)});
    event(ev::CursorPos{sid, true, 10, 20, 7});
    frame();
    EXPECT_EQ(token->count(), 0u);
    ASSERT_TRUE(link().viewer.texture);
    EXPECT_EQ(link().viewer.texture->size(), (app::TextureSize{64, 64}));
    EXPECT_TRUE(link().viewer.cursor_channel);
    ASSERT_EQ(link().viewer.cursors.count(7), 1u);
    EXPECT_EQ(link().viewer.cursors.at(7).hot_x, 1);
    EXPECT_EQ(link().viewer.cursor_visible, 1);
    EXPECT_EQ(link().viewer.cursor_x, 10);
    EXPECT_EQ(link().viewer.cursor_shape, 7u);
    // The session's end drops the viewer state with its textures.
    event(ev::SessionEnded{sid, EndReason::PeerEnded});
    frame();
    EXPECT_FALSE(link().viewer.texture);
    EXPECT_EQ(gui.textures->count(FakeTextures::Op::Free, {}), 2u);
}

// A burst of unwatched lines in one frame raises the card, flashes and sounds once, for
// the newest line: the card's text is made once a frame, not once a line.
TEST_F(PumpTest, ABurstOfChatNotifiesOnceWithItsNewestLine) {
    const std::uint32_t sid = open_host(30);  // not stored: the store's pace plays no part
    a().page = Page::Home;
    gui.facts.focused = false;
    gui.commands.clear();
    notices->sounds.clear();
    const int shows = notices->shows;
    for (int i = 0; i < 30; ++i) event(ev::ChatReceived{sid, "line " + std::to_string(i)});
    frame();
    EXPECT_EQ(link().host_slot->lines.size(), 30u);
    EXPECT_EQ(a().unread, 30u);
    EXPECT_EQ(notices->shows, shows + 1);
    {
        std::lock_guard lk(a().popup->state_mu);
        EXPECT_EQ(a().popup->message, "line 29");
    }
    EXPECT_EQ(gui.commands, std::vector<std::string>{"attention"});
    EXPECT_EQ(notices->sounds.size(), 1u);
}

// While the store writer is far behind, a line that would be stored waits, and with it
// everything after it: nothing is shown that is not on its way to the disk, and the
// queue to the store stays bounded.
TEST_F(PumpTest, StoredChatWaitsWhileTheStoreWriterIsBehind) {
    const std::uint32_t peer = 918203441;
    const std::uint32_t sid = open_viewer(40, peer);
    const auto& lines = link().view_slot->lines;
    const std::size_t before = lines.size();
    Store& s = *open_store();
    {
        // The writer takes what is queued, then waits for the connection: what comes
        // after stays queued. A writer that takes nothing allows the least backlog.
        std::unique_lock hold(s.db->conn_mu);
        store_send(s, store_cmd::KvPut{"probe", "v"});
        for (int i = 0; i < 200 && store_backlog(s) > 0; ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(20ms);
        for (std::size_t i = 0; i < app::StorePace::kLeast + 10; ++i)
            store_send(s, store_cmd::KvPut{"probe" + std::to_string(i), "v"});
        for (int i = 0; i < 200 && store_backlog(s) < app::StorePace::kLeast; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(store_backlog(s), app::StorePace::kLeast);
        event(ev::ChatReceived{sid, "a"});
        event(ev::ChatReceived{sid, "b"});
        event(ev::PasswordRenewed{"111-222"});
        frame();
        frame();
        EXPECT_EQ(lines.size(), before);
        EXPECT_NE(a().otp, "111-222");  // what came after waits its turn
    }
    for (int i = 0; i < 400 && a().otp != "111-222"; ++i) {
        std::this_thread::sleep_for(5ms);
        frame();
    }
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before].text, "a");
    EXPECT_EQ(lines[before + 1].text, "b");
    EXPECT_EQ(a().otp, "111-222");
    auto stored = app::load_chat_history(a(), peer);
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(stored[stored.size() - 2].text, "a");
    EXPECT_EQ(stored.back().text, "b");
}

// The chat allowed to wait for the store writer is a quarter second of the pace the
// writer shows, within its bounds: a slow disk keeps the exit's wait short, a fast one
// gets large batches.
TEST(StorePace, AQuarterSecondOfWhatTheWriterTakes) {
    struct Row {
        const char* name;
        double rows_per_second;
        std::size_t handed;  // by the pump every 0.25 s
        std::size_t bound;
    };
    for (const Row& r :
         {Row{"slow disk", 40, 600, app::StorePace::kLeast}, Row{"fair", 1000, 600, 250},
          // It took all it was given: the pace seen is what was handed.
          Row{"keeps up", 100000, 600, 600}, Row{"fast", 100000, 8000, app::StorePace::kMost}}) {
        SCOPED_TRACE(r.name);
        app::StorePace pace;
        auto t = std::chrono::steady_clock::time_point{} + 1h;
        std::size_t backlog = 2000;                                 // always more than it can take
        EXPECT_EQ(pace.bound(backlog, t), app::StorePace::kLeast);  // nothing seen yet
        std::size_t bound = 0;
        for (int step = 0; step < 8; ++step) {
            // Over 0.25 s the pump hands its rows and the writer takes its share.
            pace.handed(r.handed);
            const auto taken = static_cast<std::size_t>(r.rows_per_second / 4);
            backlog = backlog + r.handed - std::min(taken, backlog + r.handed);
            t += 250ms;
            bound = pace.bound(backlog, t);
        }
        EXPECT_EQ(bound, r.bound);
    }
    // An idle writer with nothing to take keeps the pace it showed.
    app::StorePace pace;
    auto t = std::chrono::steady_clock::time_point{} + 1h;
    (void)pace.bound(1000, t);
    t += 250ms;
    EXPECT_EQ(pace.bound(0, t), 1000u);
    t += 250ms;
    EXPECT_EQ(pace.bound(0, t), 1000u);
}

// Moves on 1 ms with every reading, as though each step of the pump took that long.
class SteppingClock final : public Clock {
  public:
    MonoTime mono() const override { return base_ + std::chrono::milliseconds(++reads_); }
    WallTime wall() const override { return wall_; }

  private:
    MonoTime base_ = MonoTime{} + std::chrono::hours(1);
    WallTime wall_ = WallTime{} + std::chrono::hours(24 * 365 * 50);
    mutable std::atomic<std::int64_t> reads_{0};
};

class PumpBudgetTest : public PumpTest {
  public:
    void SetUp() override {
        AppTest::SetUp();
        app::AppServices s = services();
        s.clock = &stepping;
        app = app::app_new(gui, open_store(), {}, s);
        sent();
    }
    SteppingClock stepping;
};

// A backlog takes several frames, each spending about the pump's budget, in arrival
// order; each frame that leaves some asks for the next one at once.
TEST_F(PumpBudgetTest, ABacklogIsSpreadOverFramesInOrder) {
    const std::uint32_t sid = open_host(30);
    const auto& lines = link().host_slot->lines;
    for (int i = 0; i < 40; ++i) event(ev::ChatReceived{sid, std::to_string(i)});
    int repaints = gui.repaints;
    frame();
    EXPECT_GT(lines.size(), 0u);
    EXPECT_LT(lines.size(), 10u);
    EXPECT_EQ(gui.repaints, repaints + 1);
    for (int f = 0; f < 40 && lines.size() < 40; ++f) frame();
    ASSERT_EQ(lines.size(), 40u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, std::to_string(i));
    repaints = gui.repaints;
    frame();
    EXPECT_EQ(gui.repaints, repaints);  // nothing left: no frame asked for at once
}

}  // namespace
}  // namespace tavro::test
