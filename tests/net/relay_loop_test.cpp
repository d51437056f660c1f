// The relay link's hello rules and the loop's reconnection, keep-alive and relay message
// handling, against a scripted relay and a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/net_client.h"
#include "tests/net/net_runner.h"
#include "tests/net/scripted_relay.h"
#include "tests/net/temp_home.h"
#include "tests/session/session_fixture.h"

namespace tavro::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Flattens a reply to one comparable string, so a single EXPECT_EQ tells a missing message, a
// wrong kind and a wrong text apart. The bracketed names cannot equal any JSON the tests expect.
std::string text_of(const std::optional<net::WsMessage>& m) {
    if (!m) return "<none>";
    if (auto* t = std::get_if<net::WsText>(&*m)) return t->text;
    if (std::holds_alternative<net::WsPing>(*m)) return "<ping>";
    if (std::holds_alternative<net::WsBinary>(*m)) return "<binary>";
    if (std::holds_alternative<net::WsClose>(*m)) return "<close>";
    return "<other>";
}

net::WsMessage server_text(std::string s) {
    return net::WsText{std::move(s)};
}

// Splices id and token into the JSON without escaping, so neither may hold a quote or a backslash.
// Called from on_connect, it queues the reply before the client has the link, and so before the
// hello is sent.
void welcome(ScriptedConn& c, const std::string& id = "111222333",
             const std::string& token = "tok-1") {
    c.push(server_text(R"({"t":"welcome","id":")" + id + R"(","token":")" + token + R"("})"));
}

// The network thread uses home, clock, relay and jitter through pointers and captures, so net is
// declared last and is destroyed first. A new member that the thread reads belongs above net.
struct Fixture {
    TempHome home;
    SharedClock clock;
    ScriptedRelay relay;
    std::atomic<int> jitter{0};
    std::unique_ptr<NetRunner> net;

    NetConfig config() {
        NetConfig cfg;
        cfg.relay_url = "wss://relay.test/";
        cfg.data_dir = home.path();
        cfg.connector = relay.connector(clock);
        cfg.clock = &clock;
        // Called on the network thread while the test may change the value, hence the atomic. The
        // lambda holds this, so a config must not outlive its fixture.
        cfg.jitter = [this]() -> std::optional<std::uint8_t> {
            return static_cast<std::uint8_t>(jitter.load());
        };
        cfg.offline_poll = 1ms;
        return cfg;
    }
    void start(NetConfig cfg) { net = std::make_unique<NetRunner>(std::move(cfg)); }
    void start() { start(config()); }
    // Moves the clock on until connection attempt `n` (0-based) has been made, in lockstep
    // with the network thread, which has already reported how attempt n-1 ended. The clock
    // stays put until the thread has read it once more, so the wait it has begun counts
    // from that attempt's time; then it jumps `lead` and goes on by `step` up to `limit`.
    // Each move waits for two more reads: the first sees the new time, the second is either
    // attempt n (read under the relay's lock, so attempts() shows it by then) or the wait
    // going round again. So no move falls between the thread's look at the clock and the
    // attempt that follows, however slowly the thread runs, and an attempt is recorded at
    // the first time the thread found it due.
    bool step_to_attempt(std::size_t n, nanoseconds lead, nanoseconds limit,
                         nanoseconds step = 1ms) {
        if (!clock.wait_reads(clock.reads() + 1)) return false;
        nanoseconds moved{0}, next = lead;
        while (relay.attempts() <= n) {
            // Checked before the move, so the clock never goes past the limit. With a lead of 745
            // ms and a limit of 810 ms there is the jump and then at most 65 steps of 1 ms;
            // needing one more means failure.
            if (moved + next > limit) return false;
            clock.advance(next);
            moved += next;
            next = step;
            if (!clock.wait_reads(clock.reads() + 2)) return false;
        }
        return true;
    }
    // Tests that never started a NetRunner skip this. In the callback, refuse is set before the
    // loop so that later attempts yield no new link, then each connection made so far is closed.
    // Refused attempts are stored as null, hence the check on c.
    ~Fixture() {
        if (net)
            net->stop([this] {
                relay.refuse = true;
                for (std::size_t k = 0; k < relay.attempts(); ++k)
                    if (auto c = relay.conn(k, 0ms)) c->close();
            });
    }
};

TEST(RelayTiming, JitterAndSilenceLimits) {
    // The expected values match a factor in thousandths, 750 + floor(500 * b / 255). For b = 1
    // that is 750 + 1 = 751; for 3 ns and b = 255 it is 3 * 1250 / 1000 = 3.75, cut to 3.
    EXPECT_EQ(jittered_wait(1s, 0), 750ms);
    EXPECT_EQ(jittered_wait(1s, 255), 1250ms);
    EXPECT_EQ(jittered_wait(1s, 128), 1000ms);  // 750 + floor(64000 / 255) = 1000
    EXPECT_EQ(jittered_wait(1s, 1), 751ms);
    EXPECT_EQ(jittered_wait(nanoseconds(3), 255), nanoseconds(3));  // truncated
    // The limits are three intervals but at least 5 s: 20 s gives 60 s, 1500 ms would give 4.5 s
    // and is raised to 5 s, and 2 s is just past the floor with 6 s.
    EXPECT_EQ(silence_limit_for(20s), 60s);
    EXPECT_EQ(silence_limit_for(1s), 5s);
    EXPECT_EQ(silence_limit_for(1500ms), 5s);
    EXPECT_EQ(silence_limit_for(2s), 6s);
}

// Gaps between connection attempts, in clock time.
std::vector<milliseconds> gaps(const std::vector<MonoTime>& t) {
    // n attempts give n - 1 gaps, and none or one give an empty list. Fractions of a millisecond
    // are cut off.
    std::vector<milliseconds> out;
    for (std::size_t i = 1; i < t.size(); ++i)
        out.push_back(std::chrono::duration_cast<milliseconds>(t[i] - t[i - 1]));
    return out;
}

// Extra gaps in got are ignored. The ASSERT protects the indexing below but leaves only this
// helper, so the calling test goes on after it fails.
void expect_gaps(const std::vector<milliseconds>& got, const std::vector<milliseconds>& want) {
    ASSERT_GE(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_GE(got[i], want[i]) << "gap " << i;
        EXPECT_LE(got[i], want[i] + 60ms) << "gap " << i;
    }
}

TEST(RelayBackoff, DoublesUpToTheCapScaledByJitterAndResetsOnline) {
    // The two ends of the jitter range. Byte 0 gives gaps of 750, 1500, 3000 and 3000 ms; byte 255
    // gives 1250, 2500, 5000 and 5000 ms. The 4 s cap applies before the scaling, so a wait can
    // exceed it.
    for (int b : {0, 255}) {
        SCOPED_TRACE(b);
        Fixture f;
        f.relay.refuse = true;
        f.jitter = b;
        NetConfig cfg = f.config();
        cfg.backoff_initial = 1s;
        cfg.backoff_max = 4s;
        f.start(std::move(cfg));
        // Attempt 0 needs no clock move. Its Offline must be taken before the first step, because
        // step_to_attempt relies on the previous attempt having been reported.
        auto off = f.net->wait<ev::Relay>(offline);
        ASSERT_TRUE(off);
        EXPECT_EQ(off->status.text, "connect: refused");
        auto scale = [&](milliseconds m) { return b == 0 ? m * 3 / 4 : m * 5 / 4; };
        const std::vector<milliseconds> want = {scale(1s), scale(2s), scale(4s), scale(4s)};
        // The clock jumps to just short of each expected gap and then goes on a millisecond
        // at a time, so an attempt that comes early shows as a short gap.
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_TRUE(f.step_to_attempt(i + 1, want[i] - 5ms, want[i] + 60ms)) << "gap " << i;
            // Takes this attempt's Offline, which restores the condition that the next
            // step_to_attempt starts from.
            ASSERT_TRUE(f.net->wait<ev::Relay>(offline));
        }
        expect_gaps(gaps(f.relay.attempt_times()), want);

        // A successful connection brings the delay back to the first one.
        f.relay.on_connect = [](ScriptedConn& c) { welcome(c); };
        // on_connect is a plain function object that the network thread also reads. The connector
        // leaves it alone while refuse is set, so it must be in place before refuse is cleared.
        f.relay.refuse = false;
        ASSERT_TRUE(f.step_to_attempt(want.size() + 1, scale(4s) - 5ms, scale(4s) + 60ms));
        ASSERT_TRUE(f.net->wait<ev::Relay>(online));
        const std::size_t up = f.relay.attempts() - 1;
        // Changed while the link is up, when no connection attempt is running that could read
        // on_connect. Closing the link comes last because that is what leads to the next attempt.
        f.relay.on_connect = nullptr;
        f.relay.refuse = true;
        f.relay.conn(up)->close();
        // The text separates this loss from the earlier "connect: refused" events.
        auto lost = f.net->wait<ev::Relay>(
            [](const ev::Relay& r) { return offline(r) && r.status.text == "closed"; });
        ASSERT_TRUE(lost);
        // The clock has stood still since the close, so this is the time of the loss. The wait is
        // measured from here because the previous attempt succeeded and its time is not where the
        // delay starts.
        const MonoTime went_offline = f.clock.peek();
        // A delay still at the cap would be scale(4s), far past this limit, and step_to_attempt
        // would return false.
        ASSERT_TRUE(f.step_to_attempt(up + 1, scale(1s) - 5ms, scale(1s) + 60ms));
        auto t = f.relay.attempt_times();
        ASSERT_GT(t.size(), up + 1);
        const auto after = std::chrono::duration_cast<milliseconds>(t[up + 1] - went_offline);
        EXPECT_GE(after, scale(1s));
        EXPECT_LE(after, scale(1s) + 60ms);
    }
}

TEST(RelayHello, RefusedTokenIsForgottenAndRetriedQuickly) {
    Fixture f;
    // A true result would mean that saving failed, and the first hello would then have no old
    // token to offer.
    ASSERT_FALSE(save_identity(Identity{"555666777", "old-token"}, f.home.path()));
    std::atomic<int> n{0};
    f.relay.on_connect = [&](ScriptedConn& c) {
        // Only the first attempt is refused. The counter is atomic because on_connect runs on the
        // network thread.
        if (n++ == 0)
            c.push(server_text(R"({"t":"error","code":"bad_token"})"));
        else
            welcome(c, "999888777", "new-token");
    };
    f.start();
    auto off = f.net->wait<ev::Relay>(offline);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status.text, "bad_token");
    EXPECT_EQ(text_of(f.relay.conn(0)->sent(0)), R"({"t":"hello","v":1,"token":"old-token"})");
    // The retry is due at 100 ms, and the clock first jumps to 95 ms. Jitter is 0 here, so a
    // scaled 100 ms would be 75 ms; that attempt would be recorded at 95 ms and miss the lower
    // bound below.
    ASSERT_TRUE(f.step_to_attempt(1, 95ms, 160ms));
    auto on = f.net->wait<ev::Relay>(online);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status.text, "999888777");
    // The refused token is not offered again: the second hello asks for a fresh identity with
    // null.
    EXPECT_EQ(text_of(f.relay.conn(1)->sent(0)), R"({"t":"hello","v":1,"token":null})");
    auto g = gaps(f.relay.attempt_times());
    ASSERT_EQ(g.size(), 1u);
    EXPECT_GE(g[0], 100ms);
    EXPECT_LE(g[0], 160ms);
    auto id = load_identity(f.home.path());
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, (Identity{"999888777", "new-token"}));
}

TEST(RelayHello, RepliesThatFailTheAttempt) {
    struct Case {
        std::function<void(ScriptedConn&)> reply;
        std::string text;
    };
    // A valid id has nine digits and no leading zero, and the first three cases each break one
    // part of that. A WsClose arrives as a message and fails the read, while close() runs before
    // the client has the link, so sending the hello itself fails.
    const std::vector<Case> cases = {
        {[](ScriptedConn& c) { welcome(c, "012345678"); }, "invalid id from relay"},
        {[](ScriptedConn& c) { welcome(c, "12345678"); }, "invalid id from relay"},
        {[](ScriptedConn& c) { welcome(c, "1234567890"); }, "invalid id from relay"},
        {[](ScriptedConn& c) { c.push(server_text(R"({"t":"presence","online":[]})")); },
         "unexpected hello reply"},
        {[](ScriptedConn& c) { c.push(server_text(R"({"t":"error","code":"rate_limited"})")); },
         "rate_limited"},
        {[](ScriptedConn& c) { c.push(server_text(R"({"t":"error","code":"not_found"})")); },
         "relay error: NotFound"},
        {[](ScriptedConn& c) { c.push(server_text(R"({"t":"error","sid":3,"code":"proto"})")); },
         "relay error: Proto"},
        {[](ScriptedConn& c) { c.push(server_text("{not json")); }, "bad server message"},
        {[](ScriptedConn& c) { c.push(server_text(R"({"t":"nonsense"})")); }, "bad server message"},
        {[](ScriptedConn& c) {
             c.push(net::WsClose{1000, "bye"});
         },
         "closed during hello"},
        {[](ScriptedConn& c) { c.close(); }, "hello: broken pipe"},
        {[](ScriptedConn& c) {
             // Two messages that are not text come ahead of the reply. The outcome is the same as
             // for a lone message of the wrong type.
             c.push(net::WsPing{});
             c.push(net::WsBinary{{1, 2, 3, 4, 5}});
             c.push(server_text(R"({"t":"incoming","sid":7})"));
         },
         "unexpected hello reply"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.text);
        // A new fixture for each case gives an empty home directory and an event count that starts
        // from nothing.
        Fixture f;
        f.relay.on_connect = tc.reply;
        f.start();
        auto off = f.net->wait<ev::Relay>(offline);
        ASSERT_TRUE(off);
        EXPECT_EQ(off->status.text, tc.text);
        EXPECT_EQ(f.net->count(0), 2u);  // Connecting, Offline: never online
        // The welcomes with a bad id did carry a token, so this also shows that the id is checked
        // before anything is stored.
        EXPECT_FALSE(load_identity(f.home.path()));
    }
}

TEST(RelayHello, SilentRelayTimesOutAfterTenSeconds) {
    Fixture f;
    f.start();
    ASSERT_TRUE(f.relay.conn(0));
    // With no on_connect the relay never answers. Waiting for the hello makes sure that the
    // attempt is under way before the clock moves.
    ASSERT_TRUE(f.relay.conn(0)->sent(0));
    // 9.9 s is inside the limit and the next 0.2 s brings the total to 10.1 s, just outside it.
    // The 50 ms wait between them is real time, in which no Offline may arrive.
    f.clock.advance(9900ms);
    EXPECT_FALSE(f.net->wait<ev::Relay>(offline, 50ms));
    f.clock.advance(200ms);
    auto off = f.net->wait<ev::Relay>(offline);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status.text, "hello timeout");
}

// The second welcome has no token. Its id is reported as the current one, yet the stored pair
// stays as it was, since an id without its token could not be claimed again.
TEST(RelayHello, IdentityKeptOnlyFromWelcomesWithAToken) {
    Fixture f;
    std::atomic<int> n{0};
    f.relay.on_connect = [&](ScriptedConn& c) {
        if (n++ == 0)
            welcome(c, "123123123", "first");
        else
            c.push(server_text(R"({"t":"welcome","id":"456456456"})"));
    };
    f.start();
    auto on = f.net->wait<ev::Relay>(online);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status.text, "123123123");
    EXPECT_EQ(load_identity(f.home.path()), (Identity{"123123123", "first"}));
    // A close message from the relay reads as "closed by relay"; ending the connection with
    // close() would read as "closed".
    f.relay.conn(0)->push(net::WsClose{});
    auto off = f.net->wait<ev::Relay>(offline);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status.text, "closed by relay");
    // The length of the wait is not under test here, so there is no lead: the clock goes on in
    // coarse 5 ms steps until the retry comes or 2 s have passed.
    ASSERT_TRUE(f.step_to_attempt(1, 0ms, 2s, 5ms));
    auto on2 = f.net->wait<ev::Relay>(online);
    ASSERT_TRUE(on2);
    EXPECT_EQ(on2->status.text, "456456456");
    EXPECT_EQ(text_of(f.relay.conn(1)->sent(0)), R"({"t":"hello","v":1,"token":"first"})");
    EXPECT_EQ(load_identity(f.home.path()), (Identity{"123123123", "first"}));
}

TEST(RelayKeepAlive, PingsEveryIntervalAndDropsASilentRelay) {
    // One pair where the 5 s floor decides the limit and one where three intervals do.
    for (auto [ping, limit] : {std::pair{1s, 5s}, std::pair{20s, 60s}}) {
        SCOPED_TRACE(ping.count());
        Fixture f;
        f.relay.on_connect = [](ScriptedConn& c) { welcome(c); };
        NetConfig cfg = f.config();
        cfg.ping_interval = ping;
        f.start(std::move(cfg));
        ASSERT_TRUE(f.net->wait<ev::Relay>(online));
        auto conn = f.relay.conn(0);
        ASSERT_TRUE(conn->wait_passes(2));  // the loop has started its keep-alive clocks
        // Something from the relay resets the silence clock.
        f.clock.advance(limit - 1s);
        ASSERT_TRUE(conn->wait_passes(2));
        conn->push(net::WsPong{});
        // The pong must be handled before the clock moves, or its arrival would be timed after the
        // jump. With a 5 s limit it counts at 4 s; 4.9 s later, at 8.9 s, the link still holds,
        // and 0.2 s more makes 5.1 s of silence.
        ASSERT_TRUE(conn->wait_handled());
        f.clock.advance(limit - 100ms);
        EXPECT_FALSE(f.net->wait<ev::Relay>(offline, 50ms));
        f.clock.advance(200ms);
        auto off = f.net->wait<ev::Relay>(offline);
        ASSERT_TRUE(off);
        EXPECT_EQ(off->status.text, "relay silent");
        std::size_t pings = 0;
        for (auto& m : conn->sent_all()) pings += std::holds_alternative<net::WsPing>(m);
        // The clock moves in a few large jumps, not interval by interval, so only a lower bound is
        // checked.
        EXPECT_GE(pings, 2u);
    }
}

// A net thread online on the scripted relay, with its connection.
struct Online : Fixture {
    std::shared_ptr<ScriptedConn> conn;
    // The expectation is not fatal because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor. The adjust hook runs before the thread starts, the last
    // moment at which the config can change.
    explicit Online(std::function<void(NetConfig&)> adjust = {}) {
        relay.on_connect = [](ScriptedConn& c) { welcome(c, "111222333"); };
        NetConfig cfg = config();
        if (adjust) adjust(cfg);
        start(std::move(cfg));
        EXPECT_TRUE(net->wait<ev::Relay>(online));
        conn = relay.conn(0);
    }
    // Texts the client sent after the hello.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        auto all = conn->sent_all();
        // Entry 0 is the hello. Pings and binary frames are left out, so a keep-alive does not
        // disturb the comparisons.
        for (std::size_t i = 1; i < all.size(); ++i)
            if (auto* t = std::get_if<net::WsText>(&all[i])) out.push_back(t->text);
        return out;
    }
    // Until the loop has handled everything pushed and sent so far.
    void settle() {
        // The first wait covers messages pushed by the relay, the second covers commands, which
        // the loop drains between reads. Timeouts are not reported here and show up in the
        // expectations that follow.
        conn->wait_handled(std::chrono::seconds(2));
        conn->wait_passes(2);
    }
};

ConnectError failed_code(NetRunner& n) {
    auto e = n.wait<ev::ConnectFailed>();
    // 255 is a value no test expects, so a missing event fails the comparison instead of reading
    // an empty optional.
    return e ? e->code : static_cast<ConnectError>(255);
}

TEST(RelayCommands, ConnectChecksInOrderAndWaitsForPaired) {
    Online f;
    f.net->send(cmd::Connect{"012345678", "", "me", false});
    EXPECT_EQ(failed_code(*f.net), ConnectError::NotFound);
    f.net->send(cmd::Connect{"12345678", "", "me", false});
    EXPECT_EQ(failed_code(*f.net), ConnectError::NotFound);
    // Both the id and the password are unacceptable here, so the answer shows which check runs
    // first. The spaces do not hide that this is our own id.
    f.net->send(cmd::Connect{"111 222 333", "12a456", "me", false});  // own id first
    EXPECT_EQ(failed_code(*f.net), ConnectError::NotFound);
    f.net->send(cmd::Connect{"123456789", "12a456", "me", false});
    EXPECT_EQ(failed_code(*f.net), ConnectError::WrongPassword);
    // This request is accepted: the no-break space, plain spaces and dashes are dropped. The
    // literal is split after the no-break space because a hex escape takes every hex digit that
    // follows, and the 456 would become part of it.
    f.net->send(
        cmd::Connect{"123\xC2\xA0"
                     "456 789",
                     "1-2 3-4 5 6", "me", false});
    f.net->send(cmd::Connect{"987654321", "", "me", false});
    EXPECT_EQ(failed_code(*f.net), ConnectError::Busy);
    f.settle();
    // Exactly one request reached the relay, with its id reduced to digits. The four rejected ones
    // and the busy one sent nothing.
    EXPECT_EQ(f.texts(), std::vector<std::string>{R"({"t":"connect","to":"123456789"})"});
    // No Paired within 15 s.
    f.clock.advance(15s);
    EXPECT_FALSE(f.net->wait<ev::ConnectFailed>({}, 50ms));
    f.clock.advance(10ms);
    EXPECT_EQ(failed_code(*f.net), ConnectError::NoAnswer);
    // The marker is idle again: a new request goes out, and the relay's error ends it.
    f.net->send(cmd::Connect{"123456789", " - ", "me", false});
    f.settle();
    f.conn->push(server_text(R"({"t":"error","code":"offline"})"));
    EXPECT_EQ(failed_code(*f.net), ConnectError::Offline);
}

TEST(RelayCommands, ConnectWhileOfflineIsUnreachableAndPendingOneFailsOnDrop) {
    Online f;
    f.net->send(cmd::Connect{"123456789", "", "me", false});
    f.settle();
    f.conn->close();
    EXPECT_EQ(failed_code(*f.net), ConnectError::Unreachable);
    // Waits for the loop to be offline, so that the next command is judged in that state and not
    // on the dying link.
    ASSERT_TRUE(f.net->wait<ev::Relay>(offline));
    f.net->send(cmd::Connect{"123456789", "", "me", false});
    EXPECT_EQ(failed_code(*f.net), ConnectError::Unreachable);
    // The clock has not moved since the drop, so a second attempt could only come from the command
    // cutting the wait short.
    EXPECT_EQ(f.relay.attempts(), 1u);  // not hurried
}

TEST(RelayCommands, PresenceKeepsTheFirst32ValidIds) {
    Online f;
    // Two invalid ids lead the list. They are dropped before the limit is applied, so the 32 kept
    // are 100000000 to 100000031 and not just the first 30 of them.
    std::vector<std::string> ids{"bad", "012345678"};
    for (int i = 0; i < 40; ++i) ids.push_back(std::to_string(100000000 + i));
    f.net->send(cmd::Presence{ids});
    // With no valid id left the message is still sent, with an empty list.
    f.net->send(cmd::Presence{{"x", "1"}});
    f.settle();
    auto t = f.texts();
    ASSERT_EQ(t.size(), 2u);
    std::string want = R"({"t":"presence","ids":[)";
    for (int i = 0; i < 32; ++i)
        want += (i ? "," : "") + ("\"" + std::to_string(100000000 + i) + "\"");
    EXPECT_EQ(t[0], want + "]}");
    EXPECT_EQ(t[1], R"({"t":"presence","ids":[]})");
    f.conn->push(server_text(R"({"t":"presence","online":["100000001"]})"));
    auto p = f.net->wait<ev::Presence>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->online, std::vector<std::string>{"100000001"});
}

TEST(RelayMessages, StrayPairedIncomingAndErrors) {
    Online f([](NetConfig& c) { c.backoff_initial = 10ms; });
    f.conn->push(server_text(R"({"t":"paired","sid":5})"));  // nothing asked
    f.net->send(cmd::AllowOpen{false});
    f.settle();
    f.conn->push(server_text(R"({"t":"incoming","sid":6})"));  // no password, open not allowed
    // Sid 6 must be handled before the password is set, or it would be judged under the new
    // setting and taken.
    f.settle();
    f.net->send(cmd::SetPassword{"123-456"});
    f.settle();
    f.conn->push(server_text(R"({"t":"incoming","sid":8})"));     // taken
    f.conn->push(server_text(R"({"t":"incoming","sid":9})"));     // another still being set up
    f.conn->push(server_text(R"({"t":"error","code":"busy"})"));  // no request: ignored
    // One frame is too short for the four-byte sid, the other names a sid with no session. Neither
    // is answered and neither ends the link.
    f.conn->push(net::WsBinary{{0, 0, 0}});
    f.conn->push(net::WsBinary{{0, 0, 0, 77, 1, 2}});
    f.settle();
    EXPECT_EQ(f.texts(),
              (std::vector<std::string>{R"({"t":"close","sid":5})", R"({"t":"close","sid":6})",
                                        R"({"t":"close","sid":9})"}));
    EXPECT_EQ(f.net->count(0), 2u);  // still online
    // Unlike the busy error above, this code without a sid concerns the link itself and takes it
    // down.
    f.conn->push(server_text(R"({"t":"error","code":"proto"})"));
    auto off = f.net->wait<ev::Relay>(offline);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status.text, "relay protocol error");
}

// A relay that pairs us under a sid that still names a session of ours: the old session is
// ended here, silently towards the relay, and the new one starts its handshake.
TEST(RelayMessages, PairedForALiveSidReplacesThatSession) {
    Online f;
    f.net->send(cmd::SetPassword{"123-456"});
    f.settle();
    f.conn->push(server_text(R"({"t":"incoming","sid":5})"));
    // The incoming session must exist before the request goes out, so that the paired message
    // below meets a sid already in use.
    f.settle();
    f.net->send(cmd::Connect{"123456789", "123456", "me", false});
    f.settle();
    f.conn->push(server_text(R"({"t":"paired","sid":5})"));
    auto progress = f.net->wait<ev::OutgoingProgress>();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->sid, 5u);
    f.settle();
    // There is no close for sid 5: the relay now uses that number for the new session, and a close
    // would end the wrong one.
    EXPECT_EQ(f.texts(), std::vector<std::string>{R"({"t":"connect","to":"123456789"})"});
    std::vector<Bytes> bins;
    for (auto& m : f.conn->sent_all())
        if (auto* b = std::get_if<net::WsBinary>(&m)) bins.push_back(b->data);
    ASSERT_EQ(bins.size(), 1u);
    // A frame starts with the sid as four bytes, highest first.
    EXPECT_EQ(Bytes(bins[0].begin(), bins[0].begin() + 5), (Bytes{0, 0, 0, 5, 1}));
    // The viewer session is the one under sid 5 now: a second request is busy.
    f.net->send(cmd::Connect{"123456789", "", "me", false});
    EXPECT_EQ(failed_code(*f.net), ConnectError::Busy);
}

TEST(RelayLoop, GoneGuiEndsTheThread) {
    Fixture f;
    f.relay.refuse = true;
    NetConfig cfg = f.config();
    auto [ctx, crx] = make_channel<NetCmd>();
    auto [etx, erx] = make_channel<NetEvent>();
    cfg.commands = std::move(crx);
    // The test keeps its own sender, so the command channel stays open and only the closed event
    // channel can end the thread.
    cfg.command_sender = ctx;
    cfg.events = std::move(etx);
    erx.close();
    std::thread t = start_net_thread(std::move(cfg));
    t.join();  // returns without a command
    EXPECT_EQ(f.relay.attempts(), 0u);
}

// Mouse moves queued behind each other reach the session as one.
TEST(DrainCommands, CoalescesConsecutiveMovesOfOneSession) {
    PairOptions o;
    Pair a = open_pair(o), b = open_pair(o);
    // Input is sent only by a viewer that has control; without it the counts below would say
    // nothing about merging.
    ASSERT_TRUE(a.vs().control);
    SharedClock clock;
    ScriptedRelay relay;
    auto connect = relay.connector(clock);
    NetClient c;
    c.clock = &clock;
    auto [tx, rx] = make_channel<NetCmd>();
    c.commands = std::move(rx);
    // The client is put together by hand and driven on the test's own thread. The link has had no
    // hello, so every recorded message comes from the drain.
    c.link = RelayLink{std::move(connect("x").value())};
    c.sessions.emplace(1, std::move(a.vs()));
    c.sessions.emplace(2, std::move(b.vs()));
    auto move = [](std::uint32_t sid, std::uint16_t x) {
        return cmd::RemoteInput{sid, proto::input::MouseMove{x, x}};
    };
    // The ten moves for sid 1 collapse into one. The key press between the two moves for sid 2
    // keeps them apart, since merging across it would change where the key takes effect.
    for (std::uint16_t i = 0; i < 10; ++i) (void)tx.send(move(1, i));
    (void)tx.send(move(2, 5));
    (void)tx.send(cmd::RemoteInput{2, proto::input::Key{0, 1, 30}});
    (void)tx.send(move(2, 6));
    drain_net_commands(c);
    std::vector<std::uint32_t> sids;
    for (auto& m : relay.conn(0)->sent_all()) {
        auto& bin = std::get<net::WsBinary>(m);
        // The lowest byte of the sid, enough for sids below 256.
        sids.push_back(bin.data[3]);
    }
    EXPECT_EQ(sids, (std::vector<std::uint32_t>{1, 2, 2, 2}));
    EXPECT_FALSE(c.quit);
    // Dropping the last sender closes the channel, which the next drain takes as the order to
    // quit.
    tx.reset();
    drain_net_commands(c);
    EXPECT_TRUE(c.quit);
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {

TEST(RelayLoop, AnExceptionEndsOnlyTheNetworkThreadAsALostRelay) {
    Fixture f;
    NetConfig cfg = f.config();
    // Throws on the network thread, inside the loop's own connection attempt.
    cfg.connector = [](const std::string&) -> Result<std::unique_ptr<net::WsLink>> {
        throw std::runtime_error("connector broke");
    };
    ::testing::internal::CaptureStderr();
    f.start(std::move(cfg));
    auto off = f.net->wait<ev::Relay>(offline);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status.text, "internal error");
    f.net->stop();  // the thread has ended: the join returns
    // Leaves nothing for the fixture's destructor to stop a second time.
    f.net.reset();
    // Read after the join, when the thread can no longer be writing to stderr.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "Tavro: panic: panicked at an uncaught exception on thread tavro-net:\n"
                  "connector broke"),
              std::string::npos);
}

}  // namespace tavro::testing
