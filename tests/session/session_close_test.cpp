// Every way a session ends: the Bye, the GUI event and the Teardown, by role, state, mode
// and reason; then the close paths end to end and the deadlines.
#include <gtest/gtest.h>

#include "session_fixture.h"

using namespace tavro;
using namespace tavro::testing;
using Log = std::vector<std::string>;
using proto::RelayCloseReason;

namespace {

constexpr std::uint32_t kSid = 99;
// Byte i is i * 7 + 1, so the key starts 1, 8, 15 and its 32 bytes all differ, ending at 218
// without wrapping. A key with distinct bytes would show up a mix-up in byte order that a constant
// one would hide.
const Key32 kKey = [] {
    Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return k;
}();

// What a close produced, with any Bye opened and shown with its reason.
Log close_log(Session& s, CloseReason reason) {
    // Built from the same key and session number as the send_key that the table test installs, so
    // a frame the session seals can be opened here. It is made anew on each call, to match a
    // session that has sealed nothing yet.
    proto::SealKey peer_recv(kKey, kSid);
    Log out;
    for (const auto& a : session_close(s, reason)) {
        if (auto* send = std::get_if<act::SendRelay>(&a)) {
            auto plain = proto::open_frame(peer_recv, send->bytes);
            // A frame that fails to open or decode ends up as "Send?" in the log instead of being
            // dereferenced, so the row fails with a readable difference. The same text appears
            // when the message decodes but is not a Bye.
            auto msg = plain ? proto::decode_peer_msg(*plain) : Result<proto::PeerMsg>(err("x"));
            auto* bye = msg ? std::get_if<proto::peer::Bye>(&*msg) : nullptr;
            out.push_back(bye ? "Bye(" + std::to_string(bye->reason) + ")" : "Send?");
        } else {
            // The other actions go through the fixture's describe, where the number in brackets is
            // the enum value of the code. Renumbering those enums therefore changes the expected
            // strings.
            out.push_back(describe(a));
        }
    }
    return out;
}

}  // namespace

// Puts a session straight into a state, closes it once and compares the complete list of actions.
// The order is part of the check: a Bye comes first, then the event, then the Teardown, so that
// the Bye goes out before the relay session is ended and the GUI hears of the end before the
// teardown.
TEST(SessionClose, Table) {
    using S = SessionState;
    using M = SessionMode;
    const auto relay = [](RelayCloseReason r) { return CloseReason::relay_closed(r); };
    struct Row {
        Role role;
        S state;
        M mode;
        // Matters when the relay reports that the peer left a viewer that is still pairing. In
        // password mode, true gives ConnectFailed(4), the same code as WrongPassword, and false
        // gives ConnectFailed(2). In open mode the code is 9 either way.
        bool tag_sent;
        CloseReason reason;
        Log expect;
        // Set in the rows where a host in Asking closes by Timeout or Declined. HangUp, PeerBye
        // and RelayLost in that same state leave it false, because the host's user did not refuse
        // or ignore the request to the end.
        bool open_refused = false;
    };
    // With keys present, HangUp, ProtocolError, Timeout and CaptureFailed send Bye 0, 1, 2 and 3;
    // the other kinds send none. Teardown(-) marks closes where the relay has already ended the
    // session or is lost. The exception is a host timing out in Asking: it sends Bye(2) but leaves
    // the relay session up, so the viewer can read the Bye and close it. As an example, a viewer
    // in Open with ProtocolError gives Bye(1), SessionEnded(4), Teardown(close), while in Pairing
    // it has no key and gives ConnectFailed(8), Teardown(close).
    const Row rows[] = {
        // Viewer still connecting, no keys yet: ConnectFailed, except a hang-up.
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         CloseKind::HangUp,
         {"SessionEnded(1)", "Teardown(close)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         CloseKind::PeerBye,
         {"ConnectFailed(5)", "Teardown(close)"}},
        {Role::Viewer,
         S::Pairing,
         M::Open,
         false,
         relay(RelayCloseReason::Peer),
         {"ConnectFailed(9)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Open,
         true,
         relay(RelayCloseReason::Peer),
         {"ConnectFailed(9)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         true,
         relay(RelayCloseReason::Peer),
         {"ConnectFailed(4)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         relay(RelayCloseReason::Peer),
         {"ConnectFailed(2)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         relay(RelayCloseReason::Offline),
         {"ConnectFailed(1)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         relay(RelayCloseReason::Limit),
         {"ConnectFailed(2)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         relay(RelayCloseReason::Timeout),
         {"ConnectFailed(6)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         CloseKind::RelayLost,
         {"ConnectFailed(7)", "Teardown(-)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         CloseKind::ProtocolError,
         {"ConnectFailed(8)", "Teardown(close)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         CloseKind::Timeout,
         {"ConnectFailed(6)", "Teardown(close)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         true,
         CloseKind::WrongPassword,
         {"ConnectFailed(4)", "Teardown(close)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         CloseKind::Declined,
         {"ConnectFailed(5)", "Teardown(close)"}},
        {Role::Viewer,
         S::Pairing,
         M::Password,
         false,
         CloseKind::CaptureFailed,
         {"ConnectFailed(8)", "Teardown(close)"}},
        // Viewer waiting for Accept, keys present: Byes for the four reasons that send one.
        {Role::Viewer,
         S::AwaitingAccept,
         M::Password,
         true,
         CloseKind::HangUp,
         {"Bye(0)", "SessionEnded(1)", "Teardown(close)"}},
        {Role::Viewer,
         S::AwaitingAccept,
         M::Open,
         true,
         relay(RelayCloseReason::Peer),
         {"ConnectFailed(5)", "Teardown(-)"}},
        {Role::Viewer,
         S::AwaitingAccept,
         M::Password,
         true,
         CloseKind::ProtocolError,
         {"Bye(1)", "ConnectFailed(8)", "Teardown(close)"}},
        {Role::Viewer,
         S::AwaitingAccept,
         M::Password,
         true,
         CloseKind::Timeout,
         {"Bye(2)", "ConnectFailed(6)", "Teardown(close)"}},
        {Role::Viewer,
         S::AwaitingAccept,
         M::Password,
         true,
         CloseKind::CaptureFailed,
         {"Bye(3)", "ConnectFailed(8)", "Teardown(close)"}},
        {Role::Viewer,
         S::AwaitingAccept,
         M::Open,
         true,
         CloseKind::Declined,
         {"ConnectFailed(5)", "Teardown(close)"}},
        // Viewer open: the end table.
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::HangUp,
         {"Bye(0)", "SessionEnded(1)", "Teardown(close)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::PeerBye,
         {"SessionEnded(0)", "Teardown(close)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         relay(RelayCloseReason::Peer),
         {"SessionEnded(0)", "Teardown(-)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         relay(RelayCloseReason::Offline),
         {"SessionEnded(2)", "Teardown(-)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         relay(RelayCloseReason::Limit),
         {"SessionEnded(0)", "Teardown(-)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         relay(RelayCloseReason::Timeout),
         {"SessionEnded(3)", "Teardown(-)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::RelayLost,
         {"SessionEnded(5)", "Teardown(-)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::ProtocolError,
         {"Bye(1)", "SessionEnded(4)", "Teardown(close)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::Timeout,
         {"Bye(2)", "SessionEnded(3)", "Teardown(close)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::WrongPassword,
         {"SessionEnded(4)", "Teardown(close)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::Declined,
         {"SessionEnded(1)", "Teardown(close)"}},
        {Role::Viewer,
         S::Open,
         M::Password,
         true,
         CloseKind::CaptureFailed,
         {"Bye(3)", "SessionEnded(6)", "Teardown(close)"}},
        // Host before the GUI knows of the session: no event.
        {Role::Host,
         S::AwaitingMode,
         M::Unset,
         false,
         CloseKind::ProtocolError,
         {"Teardown(close)"}},
        {Role::Host, S::AwaitingMode, M::Unset, false, CloseKind::Timeout, {"Teardown(close)"}},
        {Role::Host,
         S::Pairing,
         M::Password,
         false,
         CloseKind::WrongPassword,
         {"Teardown(close,wrong)"}},
        {Role::Host, S::Pairing, M::Open, false, relay(RelayCloseReason::Offline), {"Teardown(-)"}},
        {Role::Host,
         S::AwaitingHello,
         M::Password,
         false,
         CloseKind::HangUp,
         {"Bye(0)", "Teardown(close)"}},
        {Role::Host,
         S::AwaitingHello,
         M::Password,
         false,
         CloseKind::Timeout,
         {"Bye(2)", "Teardown(close)"}},
        {Role::Host,
         S::AutoAccepting,
         M::Password,
         false,
         CloseKind::Declined,
         {"Teardown(close)"}},
        // Host asking its user (passwordless): refusals are marked.
        {Role::Host,
         S::Asking,
         M::Open,
         false,
         CloseKind::Timeout,
         {"Bye(2)", "SessionEnded(3)", "Teardown(-)"},
         true},
        {Role::Host,
         S::Asking,
         M::Open,
         false,
         CloseKind::Declined,
         {"SessionEnded(1)", "Teardown(close)"},
         true},
        {Role::Host,
         S::Asking,
         M::Open,
         false,
         CloseKind::HangUp,
         {"Bye(0)", "SessionEnded(1)", "Teardown(close)"}},
        {Role::Host,
         S::Asking,
         M::Open,
         false,
         CloseKind::PeerBye,
         {"SessionEnded(0)", "Teardown(close)"}},
        {Role::Host,
         S::Asking,
         M::Open,
         false,
         CloseKind::RelayLost,
         {"SessionEnded(5)", "Teardown(-)"}},
        // Host open.
        {Role::Host,
         S::Open,
         M::Password,
         false,
         CloseKind::CaptureFailed,
         {"Bye(3)", "SessionEnded(6)", "Teardown(close)"}},
        {Role::Host,
         S::Open,
         M::Open,
         false,
         CloseKind::Declined,
         {"SessionEnded(1)", "Teardown(close)"}},
        {Role::Host,
         S::Open,
         M::Password,
         false,
         relay(RelayCloseReason::Offline),
         {"SessionEnded(2)", "Teardown(-)"}},
        {Role::Host,
         S::Open,
         M::Password,
         false,
         CloseKind::PeerBye,
         {"SessionEnded(0)", "Teardown(close)"}},
        {Role::Host,
         S::Open,
         M::Password,
         false,
         CloseKind::WrongPassword,
         {"SessionEnded(4)", "Teardown(close,wrong)"}},
    };
    for (const Row& r : rows) {
        // Both kinds of session are only a base here: the fields that the close depends on are
        // overwritten below, which lets a row start in any state without running a handshake.
        Session s =
            r.role == Role::Host ? make_host_session(kSid, MonoTime{}, true, {}) : Session{};
        s.sid = kSid;
        s.role = r.role;
        s.state = r.state;
        s.mode = r.mode;
        s.tag_sent = r.tag_sent;
        // Keys exist from AwaitingAccept (viewer) and AwaitingHello (host) on.
        if (r.state != S::AwaitingMode && r.state != S::Pairing) s.send_key.emplace(kKey, kSid);
        // Names the row by its numbers, since a failure inside the loop would otherwise not tell
        // which row it came from. The relay part has a meaning only for relay_closed reasons.
        const std::string what = std::string(r.role == Role::Host ? "host" : "viewer") + " state " +
                                 std::to_string(static_cast<int>(r.state)) + " mode " +
                                 std::to_string(static_cast<int>(r.mode)) + " reason " +
                                 std::to_string(static_cast<int>(r.reason.kind)) + "/" +
                                 std::to_string(static_cast<int>(r.reason.relay));
        // Has to run before the state checks below, because this call is what closes the session.
        EXPECT_EQ(close_log(s, r.reason), r.expect) << what;
        EXPECT_EQ(s.state, S::Closed) << what;
        EXPECT_EQ(s.open_refused, r.open_refused) << what;
        // The second close uses HangUp, which would give Bye(0) and an event on a live session
        // with keys. An empty log shows that Closed is final and that the GUI cannot be told
        // twice.
        EXPECT_TRUE(close_log(s, CloseKind::HangUp).empty()) << what;  // closed once
    }
}

// Closes one side of a joined pair and follows the effect to the other. When the viewer hangs up,
// its Bye is queued for the host and the relay's close behind it. The host reads the Bye first and
// logs SessionEnded(0) and Teardown(close); the relay's close then finds a closed session and adds
// nothing. Had the relay's close come first, the host would have logged Teardown(-) instead.
// Frames show as plain "Send" here, since the fixture doesn't open them.
TEST(SessionClose, EveryPathEndToEnd) {
    struct Case {
        const char* what;
        PairOptions opt;
        bool open_first;  // bring both sides to Open before closing
        std::function<SessionActions(Pair&)> close;
        Role closer;
        // An empty other_log means the other side must not notice anything: after RelayLost,
        // Teardown(-) queues nothing, so the host gets no item to react to.
        Log closer_log, other_log;
        bool host_refused = false;  // counts as a refused passwordless request
    };
    const Case cases[] = {
        {"viewer hangs up",
         {},
         true,
         [](Pair& p) { return session_close(p.vs(), CloseKind::HangUp); },
         Role::Viewer,
         {"Send", "SessionEnded(1)", "Teardown(close)"},
         {"SessionEnded(0)", "Teardown(close)"}},
        {"host hangs up",
         {},
         true,
         [](Pair& p) { return session_close(p.hs(), CloseKind::HangUp); },
         Role::Host,
         {"Send", "SessionEnded(1)", "Teardown(close)"},
         {"SessionEnded(0)", "Teardown(close)"}},
        {"host capture fails",
         {},
         true,
         [](Pair& p) { return session_close(p.hs(), CloseKind::CaptureFailed); },
         Role::Host,
         {"Send", "SessionEnded(6)", "Teardown(close)"},
         {"SessionEnded(0)", "Teardown(close)"}},
        {"relay connection lost",
         {},
         true,
         [](Pair& p) { return session_close(p.vs(), CloseKind::RelayLost); },
         Role::Viewer,
         {"SessionEnded(5)", "Teardown(-)"},
         {}},
        {"host user declines",
         {.open_mode = true},
         false,
         [](Pair& p) { return accept_request(p.hs(), false, true, 1280, 720); },
         Role::Host,
         {"Send", "SessionEnded(1)", "Teardown(close)"},
         {"ConnectFailed(5)", "Teardown(close)"},
         true},
        {"no capture backend in password mode",
         {.capture_w = 0, .capture_h = 0},
         false,
         nullptr,
         Role::Host,
         {"AutoAccept", "Send", "Teardown(close)"},
         {"ConnectFailed(5)", "Teardown(close)"}},
        {"viewer gives up while the host asks",
         {.open_mode = true},
         false,
         [](Pair& p) { return session_close(p.vs(), CloseKind::HangUp); },
         Role::Viewer,
         {"Send", "SessionEnded(1)", "Teardown(close)"},
         {"SessionEnded(0)", "Teardown(close)"}},
    };
    for (const Case& c : cases) {
        // open_pair has already run the handshake and cleared the logs. A plain Pair has only the
        // viewer's first message queued, so it needs the run below to reach the state where the
        // host asks its user.
        Pair p = c.open_first ? open_pair(c.opt) : Pair(c.opt);
        if (!c.open_first) {
            p.run();
            // The logs are kept when there is no close function, because the close being tested is
            // already in them.
            if (c.close) {
                p.host.clear_logs();
                p.viewer.clear_logs();
            }
        }
        // The actions must pass through apply, which puts the Bye and the relay's close on the
        // wire; the run after it delivers them to the other side.
        if (c.close) p.apply(c.closer, c.close(p));
        p.run();
        Side& closer = p.side(c.closer);
        Side& other = p.side(c.closer == Role::Host ? Role::Viewer : Role::Host);
        if (!c.close) {  // closed during the run: look at the tail only
            // Drops the handshake entries and keeps as many from the end as are expected, three
            // for the host in the capture case: AutoAccept, Send, Teardown(close). The log has to
            // be at least as long as the expected one.
            closer.log.erase(closer.log.begin(), closer.log.end() - c.closer_log.size());
            other.log.erase(other.log.begin(), other.log.end() - c.other_log.size());
        }
        EXPECT_EQ(closer.log, c.closer_log) << c.what;
        EXPECT_EQ(other.log, c.other_log) << c.what;
        EXPECT_EQ(closer.s.state, SessionState::Closed) << c.what;
        // Read from the host whichever side closed, so a viewer giving up while the host asks is
        // shown not to count as a refusal.
        EXPECT_EQ(p.hs().open_refused, c.host_refused) << c.what;
    }
}

// Steps the clock to one millisecond before each deadline, where nothing may happen, and then onto
// it, where the session must close; the limit itself counts as expired. The clock stands still
// while messages are delivered, so each time counts from the creation of the pair even when the
// handshake has run. The viewer waits 130 seconds for an answer and the host asks for 120, which
// leaves the host's timeout Bye 10 seconds to arrive first.
TEST(SessionClose, DeadlinesWithAManualClock) {
    using namespace std::chrono;
    struct Case {
        const char* what;
        PairOptions opt;
        // False leaves the first message undelivered, so both sessions stay in their starting
        // states. True runs until the wire is quiet, which takes the host to AutoAccepting or
        // Asking.
        bool run_first;
        Role who;
        seconds after;
        Log expect;
    };
    const Case cases[] = {
        {"host waiting for the mode", {}, false, Role::Host, seconds(20), {"Teardown(close)"}},
        {"viewer pairing",
         {},
         false,
         Role::Viewer,
         seconds(20),
         {"ConnectFailed(6)", "Teardown(close)"}},
        {"host auto-accepting",
         {.answer_auto_accept = false},
         true,
         Role::Host,
         seconds(10),
         {"Send", "Teardown(close)"}},
        {"host asking",
         {.open_mode = true},
         true,
         Role::Host,
         seconds(120),
         {"Send", "SessionEnded(3)", "Teardown(-)"}},
        {"viewer awaiting accept",
         {.open_mode = true},
         true,
         Role::Viewer,
         seconds(130),
         {"Send", "ConnectFailed(6)", "Teardown(close)"}},
    };
    for (const Case& c : cases) {
        Pair p(c.opt);
        if (c.run_first) p.run();
        // Leaves only what the deadline produces in the logs, without the handshake.
        p.host.clear_logs();
        p.viewer.clear_logs();
        Session& s = p.side(c.who).s;
        p.clock.advance(c.after - milliseconds(1));
        EXPECT_TRUE(session_check_deadline(s, p.now()).empty()) << c.what;
        p.clock.advance(milliseconds(1));
        // Checking the deadline only returns actions; apply records them in the log that is
        // compared next.
        p.apply(c.who, session_check_deadline(s, p.now()));
        EXPECT_EQ(p.side(c.who).log, c.expect) << c.what;
    }

    // A host whose user never answers: its Bye (timeout) makes the viewer see NoAnswer and
    // end the relay session itself.
    Pair p(PairOptions{.open_mode = true});
    p.run();
    p.viewer.clear_logs();
    p.clock.advance(seconds(120));
    // The host's Teardown(-) puts no relay close on the wire, so the Bye is all the viewer
    // receives. It answers with the same three actions as when its own deadline passes.
    p.apply(Role::Host, session_check_deadline(p.hs(), p.now()));
    EXPECT_TRUE(p.hs().open_refused);
    p.run();
    EXPECT_EQ(p.viewer.log, (Log{"Send", "ConnectFailed(6)", "Teardown(close)"}));

    // The host keeps its creation deadline through pairing; open sessions never time out.
    Pair q;
    // Time passes before the first message arrives, so a deadline restarted on entering Pairing
    // would be 5 seconds later than the one kept from creation.
    q.clock.advance(seconds(5));
    q.run(1);
    EXPECT_EQ(q.hs().state, SessionState::Pairing);
    // now() less 5 seconds is the creation time, so 15 of the 20 seconds are left.
    EXPECT_EQ(q.hs().deadline, q.now() - seconds(5) + seconds(20));
    Pair o = open_pair();
    // Far beyond the longest deadline above, so one left over from the handshake would fire here.
    o.clock.advance(hours(5));
    EXPECT_TRUE(session_check_deadline(o.hs(), o.now()).empty());
    EXPECT_TRUE(session_check_deadline(o.vs(), o.now()).empty());
}
