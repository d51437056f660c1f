/*
 * Starts the real relay program and talks to it as its clients do, over WebSocket on loopback.
 * SetUp launches a relay with default options for each test, and a test that needs other options
 * calls start again, which replaces it. Clients say hello, get an id and then exchange JSON texts
 * and binary frames that begin with a four-byte session id. A separate control line asks the relay
 * who is online or makes it misbehave on purpose. Much of the checking is about timing and limits,
 * so the durations and sizes in a test belong together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <set>
#include <thread>

#include "common/json.h"
#include "tools/relay/harness.h"
#include "tools/relay/messages.h"

namespace tavro::relay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The value of one member of a JSON object text; empty when absent.
std::string member(const std::string& text, std::string_view name) {
    auto v = json::parse(text);
    if (!v || !v->is_object()) return {};
    for (const auto& [k, val] : v->members) {
        if (k != name) continue;
        if (val.is_string()) return val.str;
        // Numbers come back as decimal text, so a sid can be compared and put into a message as it
        // is. Kinds not handled here give "?", which no expected value matches.
        if (val.kind == json::Kind::UInt) return std::to_string(val.uint);
        if (val.is_null()) return "null";
        return "?";
    }
    return {};
}

// Strips the four-byte session id. A message of the wrong kind and a frame without payload both
// give an empty result, so a test for an empty payload has to look at the raw size instead.
Bytes payload_of(const net::WsMessage& m) {
    auto* b = std::get_if<net::WsBinary>(&m);
    if (!b || b->data.size() < 4) return {};
    return Bytes(b->data.begin() + 4, b->data.end());
}

class Relay : public ::testing::Test {
  protected:
    // The old relay is let go before the new one is launched, so the two do not share a state
    // file. If the launch fails, ASSERT leaves just this function and relay_ stays null.
    void start(std::vector<std::string> args = {}) {
        relay_.reset();
        auto r = RelayProcess::start(TAVRO_RELAY_BIN, args);
        ASSERT_TRUE(r.ok()) << r.error();
        relay_ = std::move(*r);
    }
    void SetUp() override { start(); }

    // Without a token this asks for a new identity, which counts towards the relay's limit on
    // those. It returns a value, so ASSERT cannot be used here; the exception ends the test
    // instead.
    TestClient client(std::optional<std::string> token = std::nullopt) {
        auto c = TestClient::open(relay_->url(), std::move(token));
        EXPECT_TRUE(c.ok()) << c.error();
        if (!c.ok()) throw std::runtime_error(c.error());
        return std::move(*c);
    }

    // On failure the empty string also fails the caller's comparison with "ok".
    std::string ctl(const std::string& line) {
        auto r = relay_->control(line);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? *r : std::string();
    }

    // The timeout is an upper bound, not a delay: the call returns as soon as a text arrives. On
    // failure the result is empty, so member() finds nothing in it.
    static std::string text(TestClient& c, std::chrono::milliseconds t = 5000ms) {
        auto m = c.next_text(t);
        EXPECT_TRUE(m.ok()) << m.error();
        return m.ok() ? *m : std::string();
    }

    static void expect_silence(TestClient& c, std::chrono::milliseconds t = 200ms) {
        auto m = c.next(t);
        EXPECT_FALSE(m.ok()) << "unexpected message";
        if (!m.ok()) {
            // A lost connection would also bring no message, so the error has to be the timeout:
            // the client must still be connected.
            EXPECT_EQ(m.error(), "timeout");
        }
    }

    // Caller `a` connects to `b`; checks both sides and returns the session id.
    std::uint32_t pair(TestClient& a, TestClient& b) {
        EXPECT_TRUE(a.send_text(R"({"t":"connect","to":")" + b.id() + "\"}").ok());
        std::string paired = text(a);
        EXPECT_EQ(member(paired, "t"), "paired") << paired;
        std::string incoming = text(b);
        EXPECT_EQ(member(incoming, "t"), "incoming") << incoming;
        // Both sides have to be told the same session, since each puts this number in front of its
        // frames.
        EXPECT_EQ(member(paired, "sid"), member(incoming, "sid"));
        std::string sid = member(paired, "sid");
        // std::stoul throws on empty text, so a missing sid becomes 0 and the failures recorded
        // above tell the story.
        return sid.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(sid));
    }

    // Owned by the fixture and replaced by start; links made to the previous relay do not carry
    // over.
    std::unique_ptr<RelayProcess> relay_;
};

TEST_F(Relay, WelcomesDistinctIdsKeptAcrossRestartWithState) {
    auto dir = TempDir::make("tavro-relay-test-");
    ASSERT_TRUE(dir.ok());
    const std::string state = (dir->path() / "relay.state").string();
    start({"--state", state});
    auto a = client(), b = client(), c = client();
    // is_valid_id is the same check the identity tests use, so the ids sent out are in the form
    // the state file accepts.
    EXPECT_TRUE(is_valid_id(a.id()) && is_valid_id(b.id()) && is_valid_id(c.id()));
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(b.id(), c.id());
    EXPECT_NE(a.id(), c.id());
    ASSERT_TRUE(a.token() && b.token());
    EXPECT_NE(*a.token(), *b.token());

    // A known token gets its id back and no new token.
    auto link = net::WsLink::connect(relay_->url());
    // A bare link shows the reply as sent. Comparing the whole text proves that no token member is
    // present.
    ASSERT_TRUE(link.ok()) << link.error();
    ASSERT_TRUE((*link)->send(net::WsText{hello_json(a.token())}).ok());
    auto r = (*link)->recv();
    ASSERT_TRUE(std::holds_alternative<net::RecvMessage>(r));
    EXPECT_EQ(std::get<net::WsText>(std::get<net::RecvMessage>(r).message).text,
              R"({"t":"welcome","id":")" + a.id() + "\"}");

    relay_->kill();  // no orderly exit: the state must already be on disk
    start({"--state", state});
    // Each token must lead to its own id again, not merely to some valid one.
    auto a2 = client(a.token()), b2 = client(b.token());
    EXPECT_EQ(a2.id(), a.id());
    EXPECT_EQ(b2.id(), b.id());

    start();  // without the state the tokens are unknown
    auto fresh = net::WsLink::connect(relay_->url());
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE((*fresh)->send(net::WsText{hello_json(a.token())}).ok());
    // An unknown token is refused rather than answered with a new identity, so a client learns
    // that its old id is lost.
    auto refused = (*fresh)->recv();
    ASSERT_TRUE(std::holds_alternative<net::RecvMessage>(refused));
    EXPECT_EQ(std::get<net::WsText>(std::get<net::RecvMessage>(refused).message).text,
              R"({"t":"error","sid":null,"code":"bad_token"})");
}

TEST_F(Relay, StateGrowsByAppendsAndSurvivesRestarts) {
    auto dir = TempDir::make("tavro-relay-test-");
    ASSERT_TRUE(dir.ok());
    const auto state = dir->path() / "relay.state";
    start({"--state", state.string()});
    std::vector<TestClient> first;
    for (int i = 0; i < 3; ++i) first.push_back(client());
    // std::getline also yields a last line that lacks its newline, so a torn line would be
    // counted.
    auto lines = [&] {
        std::ifstream in(state);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    auto before = lines();
    // The header and one line for each of the three clients.
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[0], "tavro-relay-state 1");
    // The first nine characters of a line are the id; i + 1 steps over the header.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(before[i + 1].substr(0, 9), first[i].id());  // in order

    // A crash in the middle of an append leaves a torn last line: the relay starts, the
    // identities before it stay, and the next one replaces the torn line.
    relay_->kill();
    { std::ofstream(state, std::ios::app) << "123456789 0123"; }
    start({"--state", state.string()});
    // Coming back with a known token adds no line, which the count of five below depends on.
    for (auto& c : first) EXPECT_EQ(client(c.token()).id(), c.id());
    auto fourth = client();
    // Killed right after the welcome: an identity has to be on disk before its client hears of it.
    relay_->kill();
    start({"--state", state.string()});
    EXPECT_EQ(client(fourth.token()).id(), fourth.id());
    auto after = lines();
    // Header, three old identities and the fourth. The first four lines are unchanged, so recovery
    // cut off the torn end and left the rest as it was.
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4), before);
    EXPECT_EQ(after[4].substr(0, 9), fourth.id());
}

TEST_F(Relay, NewIdentitiesAreRateLimitedLikeConnects) {
    std::vector<TestClient> clients;
    // Twenty is the default allowance for one window, so these use it up.
    for (int i = 0; i < 20; ++i) clients.push_back(client());
    // Opened directly, because client() would record the expected refusal as a failure and throw.
    auto refused = TestClient::open(relay_->url());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("rate_limited"), std::string::npos) << refused.error();
    // A known identity is not a new one.
    EXPECT_EQ(client(clients[3].token()).id(), clients[3].id());
}

TEST_F(Relay, WelcomedClientsThatSayNothingAreDropped) {
    // The loop below lasts 2000 ms, two and a half times this limit, while the active clients
    // speak about every 100 ms.
    start({"--idle-timeout", "800"});
    auto silent = client(), pinging = client(), talking = client();
    const auto until = Clock::now() + 2000ms;
    while (Clock::now() < until) {
        // A ping alone counts as a sign of life; this client sends no text after its hello.
        ASSERT_TRUE(pinging.link().send(net::WsPing{}).ok());
        ASSERT_TRUE(talking.send_text(R"({"t":"presence","ids":[]})").ok());
        EXPECT_EQ(member(text(talking), "t"), "presence");
        std::this_thread::sleep_for(100ms);
    }
    auto gone = silent.next(3000ms);
    // The drop may show as a close message or as a read error, depending on how the connection
    // ends.
    EXPECT_TRUE(!gone.ok() || std::holds_alternative<net::WsClose>(*gone));
    // Asks the relay as well, since a client's own view does not prove that it was removed from
    // the list.
    EXPECT_EQ(ctl("clients").find(silent.id()), std::string::npos);
    for (auto* c : {&pinging, &talking})
        EXPECT_NE(ctl("clients").find(c->id()), std::string::npos) << c->id();
}

TEST_F(Relay, MessagesStillArrivingAreBoundAcrossClients) {
    namespace asio = boost::asio;
    namespace websocket = boost::beast::websocket;
    // 3 MiB is 3145728 bytes. Three parts of 900000 make 2700000 and fit; a fourth makes 3600000
    // and does not.
    start({"--partial-cap", std::to_string(3u << 20)});
    // Declared before the streams so that it is destroyed after them; their sockets depend on it.
    asio::io_context ioc;
    // Clients that each park most of a large message and never finish it.
    std::vector<std::unique_ptr<websocket::stream<asio::ip::tcp::socket>>> parked;
    std::vector<std::string> ids;
    const std::string part(900000, 'x');
    for (int i = 0; i < 4; ++i) {
        asio::ip::tcp::socket sock(ioc);
        sock.connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(relay_->port())});
        // Beast is used directly because these clients must send a message without its end.
        auto ws = std::make_unique<websocket::stream<asio::ip::tcp::socket>>(std::move(sock));
        ws->handshake("localhost", "/ws");
        ws->text(true);
        ws->write(asio::buffer(hello_json(std::nullopt)));
        boost::beast::flat_buffer b;
        // The welcome is read before anything is parked, as it holds the id by which the client is
        // recognised later.
        ws->read(b);
        ids.push_back(member(boost::beast::buffers_to_string(b.data()), "id"));
        ws->binary(true);
        // The false means that more is to come, so the relay has to keep these bytes and wait.
        ws->write_some(false, asio::buffer(part));
        // Keeping the stream alive matters: destroying it would close the socket, and the client
        // would vanish for the wrong reason.
        parked.push_back(std::move(ws));
    }
    // Three fit under 3 MiB, four do not: the one whose bytes pass the limit is dropped
    // (which one depends on how their bytes interleave), the others stay.
    auto parked_online = [&] {
        const std::string online = ctl("clients");
        // Looks for each id in the text of the reply, so the order and layout of the list do not
        // matter.
        return std::count_if(ids.begin(), ids.end(), [&](const std::string& id) {
            return online.find(id) != std::string::npos;
        });
    };
    // Waits up to about 3 s for the first drop, then leaves time for a wrongful second one to
    // show.
    for (int i = 0; i < 300 && parked_online() == 4; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);  // no second one follows
    EXPECT_EQ(parked_online(), 3);
    // Others are served meanwhile.
    auto other = client();
    ASSERT_TRUE(other.send_text(R"({"t":"presence","ids":[]})").ok());
    EXPECT_EQ(member(text(other), "t"), "presence");
}

TEST_F(Relay, ListensOnLoopbackOnly) {
    // Wildcard addresses of both families, an address that is not loopback, and text that is no
    // address. Port 0 lets the system choose a free port.
    for (const char* listen : {"0.0.0.0:0", "[::]:0", "192.0.2.1:0", "nonsense"})
        EXPECT_FALSE(RelayProcess::start(TAVRO_RELAY_BIN, {"--listen", listen}).ok()) << listen;
    auto v6 = RelayProcess::start(TAVRO_RELAY_BIN, {"--listen", "[::1]:0"});
    if (v6.ok()) {  // where the machine has IPv6 loopback
        auto c = TestClient::open("ws://[::1]:" + std::to_string((*v6)->port()) + "/ws");
        EXPECT_TRUE(c.ok()) << c.error();
    }
}

TEST_F(Relay, RefusesWhatComesBeforeOrInsteadOfAHello) {
    // One link serves the whole test: a refused message must leave the connection open, so that a
    // proper hello can still follow.
    auto link = net::WsLink::connect(relay_->url());
    ASSERT_TRUE(link.ok());
    // Sends one text and takes one reply. An extra or missing reply would shift the ones after it
    // and fail a later line.
    auto reply_to = [&](std::string msg) {
        EXPECT_TRUE((*link)->send(net::WsText{std::move(msg)}).ok());
        auto r = (*link)->recv();
        auto* m = std::get_if<net::RecvMessage>(&r);
        return m && std::holds_alternative<net::WsText>(m->message)
                   ? std::get<net::WsText>(m->message).text
                   : std::string("no text");
    };
    const std::string proto = R"({"t":"error","sid":null,"code":"proto"})";
    EXPECT_EQ(reply_to(R"({"t":"presence","ids":[]})"), proto);
    // A version the relay does not speak gets the same code as malformed text.
    EXPECT_EQ(reply_to(R"({"t":"hello","v":2,"token":null})"), proto);
    EXPECT_EQ(reply_to("not json"), proto);
    EXPECT_EQ(reply_to(R"({"t":"nonsense"})"), proto);
    EXPECT_EQ(member(reply_to(R"({"t":"hello","v":1,"token":null})"), "t"), "welcome");
    // A second hello is refused too; once welcomed, a client cannot start over on the same link.
    EXPECT_EQ(reply_to(R"({"t":"hello","v":1,"token":null})"), proto);
}

TEST_F(Relay, PairsCalleeFirstAndForwardsOnlyBetweenMembers) {
    auto a = client(), b = client(), c = client();
    // Written out instead of calling pair(), which would read the callee's notice before the frame
    // is sent and so hide a wrong order.
    ASSERT_TRUE(a.send_text(R"({"t":"connect","to":")" + b.id() + "\"}").ok());
    std::string paired = text(a);
    std::uint32_t sid = static_cast<std::uint32_t>(std::stoul(member(paired, "sid")));
    // A frame sent right after paired still finds the callee told.
    ASSERT_TRUE(a.send_frame(sid, Bytes{1, 2, 3}).ok());
    EXPECT_EQ(text(b), R"({"t":"incoming","sid":)" + std::to_string(sid) + "}");
    auto first = b.next();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(payload_of(*first), (Bytes{1, 2, 3}));

    ASSERT_TRUE(b.send_frame(sid, Bytes{}).ok());  // an empty payload is forwarded too
    auto back = a.next();
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(std::holds_alternative<net::WsBinary>(*back));
    // Four bytes are the session id alone. payload_of would return empty for a broken frame as
    // well, so the raw size is checked.
    EXPECT_EQ(std::get<net::WsBinary>(*back).data.size(), 4u);

    // A stranger's frame for the session, a short frame and an unknown sid go nowhere.
    ASSERT_TRUE(c.send_frame(sid, Bytes{9}).ok());
    // Three bytes cannot hold a session id.
    ASSERT_TRUE(a.link().send(net::WsBinary{Bytes{0, 0, 1}}).ok());
    ASSERT_TRUE(a.send_frame(sid + 1, Bytes{9}).ok());
    // The senders are checked along with the members: such frames are dropped without an error
    // reply. The last wait is shorter because the first two have already given the relay time.
    expect_silence(a);
    expect_silence(b);
    expect_silence(c, 50ms);
}

TEST_F(Relay, SessionsEndByCloseAndByAMemberGone) {
    auto a = client(), b = client();
    std::uint32_t sid = pair(a, b);
    // The side that closes gets no "closed" of its own, which the silence check on `a` below
    // confirms.
    ASSERT_TRUE(a.send_text(R"({"t":"close","sid":)" + std::to_string(sid) + "}").ok());
    EXPECT_EQ(text(b), R"({"t":"closed","sid":)" + std::to_string(sid) + R"(,"reason":"peer"})");
    // A frame for an ended session is dropped without a word, as it may have been on its way when
    // the session closed.
    ASSERT_TRUE(a.send_frame(sid, Bytes{1}).ok());
    // A second close of the same session is no error: it may cross the relay's closed.
    ASSERT_TRUE(b.send_text(R"({"t":"close","sid":)" + std::to_string(sid) + "}").ok());
    expect_silence(b);
    expect_silence(a, 50ms);

    // Pairing the same two again shows that the close freed both of them.
    sid = pair(a, b);
    // The relay cuts the connection itself here. The other member hears "offline", not "peer",
    // which is kept for an orderly close.
    EXPECT_EQ(ctl("drop " + a.id()), "ok");
    EXPECT_EQ(text(b), R"({"t":"closed","sid":)" + std::to_string(sid) + R"(,"reason":"offline"})");

    auto c = client();
    sid = pair(b, c);
    { TestClient gone = std::move(c); }  // released without a close frame
    EXPECT_EQ(text(b), R"({"t":"closed","sid":)" + std::to_string(sid) + R"(,"reason":"offline"})");
}

TEST_F(Relay, PresenceAndErrorCodes) {
    auto a = client(), b = client();
    std::string gone_id;
    {
        auto g = client();
        gone_id = g.id();
    }
    // Wait until the relay has seen it go.
    for (int i = 0; i < 100 && ctl("clients").find(gone_id) != std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    // Asks for four ids: online, gone, unknown and its own. The reply keeps the order of the
    // question and leaves out those not online, so `b` comes before `a`.
    ASSERT_TRUE(a.send_text(R"({"t":"presence","ids":[")" + b.id() + R"(",")" + gone_id +
                            R"(","000000000",")" + a.id() + R"("]})")
                    .ok());
    EXPECT_EQ(text(a), R"({"t":"presence","online":[")" + b.id() + R"(",")" + a.id() + "\"]}");

    auto connect_reply = [&](const std::string& to) {
        EXPECT_TRUE(a.send_text(R"({"t":"connect","to":")" + to + "\"}").ok());
        return member(text(a), "code");
    };
    // The relay picks the ids, so the usual choice is swapped for another if `b` happens to have
    // it.
    EXPECT_EQ(connect_reply("999999999" == b.id() ? "999999998" : "999999999"), "not_found");
    // An id of the wrong length is reported as not found, not as a protocol error.
    EXPECT_EQ(connect_reply("12345"), "not_found");
    // "offline" needs an identity the relay has issued, which is why a client was created and let
    // go above.
    EXPECT_EQ(connect_reply(gone_id), "offline");
    EXPECT_EQ(connect_reply(a.id()), "busy");
    // Twenty attempts in the window are allowed; these were the first four.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(connect_reply(gone_id), "offline");
    // Four and sixteen attempts make twenty, and failed ones count. The target is online, so
    // without the limit this would not be answered with an error about its absence.
    EXPECT_EQ(connect_reply(b.id()), "rate_limited");
}

TEST_F(Relay, ControlHooks) {
    auto a = client(), b = client();
    std::uint32_t sid = pair(a, b);
    const std::string s = std::to_string(sid);

    EXPECT_EQ(ctl("tamper " + s), "ok");
    ASSERT_TRUE(a.send_frame(sid, Bytes{1, 2, 3}).ok());
    auto t = b.next();
    ASSERT_TRUE(t.ok());
    // The last byte arrives as 2 instead of 3, with its lowest bit flipped; length and session id
    // are kept. The frame sent next arrives unchanged.
    EXPECT_EQ(payload_of(*t), (Bytes{1, 2, 2}));

    EXPECT_EQ(ctl("replay " + s), "ok");
    ASSERT_TRUE(b.send_frame(sid, Bytes{7}).ok());
    // One frame sent, two received; the silence check after the loop rules out a third.
    for (int i = 0; i < 2; ++i) {
        auto r = a.next();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(payload_of(*r), (Bytes{7}));
    }
    expect_silence(a, 100ms);

    EXPECT_EQ(ctl("error " + a.id() + " busy " + s), "ok");
    // The hook sends an error but leaves the session alone, which is why "end" can still be used
    // on it below.
    EXPECT_EQ(text(a), R"({"t":"error","sid":)" + s + R"(,"code":"busy"})");
    // Sends the text as given, so a client can be shown a message that the relay's own writers
    // would not produce.
    EXPECT_EQ(ctl("raw " + a.id() + " {\"t\":\"junk\"}"), "ok");
    EXPECT_EQ(text(a), R"({"t":"junk"})");
    EXPECT_EQ(ctl("end " + s + " timeout"), "ok");
    // Both members are told, with the reason named in the command.
    EXPECT_EQ(member(text(a), "reason"), "timeout");
    EXPECT_EQ(member(text(b), "reason"), "timeout");
    // A bare "ok" with nothing after it: the ended session is no longer listed.
    EXPECT_EQ(ctl("sessions"), "ok");

    EXPECT_EQ(ctl("hold on"), "ok");
    ASSERT_TRUE(a.send_text(R"({"t":"connect","to":")" + b.id() + "\"}").ok());
    // While held, the request gets neither an answer nor an error. Turning the hold off lets it go
    // through without being sent again.
    expect_silence(a);
    EXPECT_EQ(ctl("hold off"), "ok");
    EXPECT_EQ(member(text(b), "t"), "incoming");
    EXPECT_EQ(member(text(a), "t"), "paired");

    EXPECT_EQ(ctl("connect error rate_limited"), "ok");
    ASSERT_TRUE(a.send_text(R"({"t":"connect","to":")" + b.id() + "\"}").ok());
    // This is the client's third connect, far below the limit of twenty, so the refusal comes from
    // the hook.
    EXPECT_EQ(member(text(a), "code"), "rate_limited");

    // The next hello gets what the hook says instead of a welcome.
    EXPECT_EQ(ctl("hello raw {\"t\":\"welcome\",\"id\":\"012345678\"}"), "ok");
    auto odd = TestClient::open(relay_->url());
    ASSERT_TRUE(odd.ok()) << odd.error();
    // The leading zero survives because ids are handled as text, not as numbers.
    EXPECT_EQ(odd->id(), "012345678");
    // Each hook is paired with the start of the error that open should report. Just the start is
    // compared, since "read: " is followed by details of the failure.
    for (auto [hook, error] : {std::pair{"hello error rate_limited",
                                         R"({"t":"error","sid":null,"code":"rate_limited"})"},
                               {"hello close", "not a text message"},
                               {"hello drop", "read: "},
                               {"hello ignore", "timeout"}}) {
        EXPECT_EQ(ctl(hook), "ok");
        // The short timeout keeps the ignored hello from waiting long.
        auto c = TestClient::open(relay_->url(), std::nullopt, 300ms);
        ASSERT_FALSE(c.ok()) << hook;
        EXPECT_EQ(c.error().rfind(error, 0), 0u) << hook << ": " << c.error();
    }
    for (const char* bad : {"nonsense", "drop 123", "tamper 1", "hello bogus", "hold maybe",
                            "error " /* no id */, "end 1 timeout"})
        EXPECT_EQ(ctl(bad).rfind("error ", 0), 0u) << bad;
}

TEST_F(Relay, MutedClientHearsNothing) {
    auto a = client(), b = client();
    EXPECT_EQ(ctl("mute " + a.id()), "ok");
    // The ping and the presence request would each draw a reply from a relay that was not muting.
    ASSERT_TRUE(a.link().send(net::WsPing{}).ok());
    ASSERT_TRUE(a.send_text(R"({"t":"presence","ids":[]})").ok());
    auto deadline = Clock::now() + 300ms;
    while (Clock::now() < deadline) {
        auto r = a.link().recv();
        // Anything but RecvNothing fails here, so the connection must also stay open.
        ASSERT_TRUE(std::holds_alternative<net::RecvNothing>(r)) << "muted client heard something";
    }
    // A second client gets its answer, so the mute applies to one client and the relay is still
    // working.
    ASSERT_TRUE(b.send_text(R"({"t":"presence","ids":[]})").ok());
    EXPECT_EQ(member(text(b), "t"), "presence");
}

TEST_F(Relay, ServesManyClientsAtOnce) {
    // The default allowance of twenty new identities would stop the loop long before 150.
    start({"--new-ids-per-window", "1000"});
    std::vector<TestClient> clients;
    std::set<std::string> ids;
    std::string ask = R"({"t":"presence","ids":[)";
    for (int i = 0; i < 150; ++i) {
        clients.push_back(client());
        ids.insert(clients.back().id());
        // Grows a JSON array by hand: a comma goes before each id but the first, and the closing
        // brackets are added after the loop.
        ask += (i ? ",\"" : "\"") + clients.back().id() + "\"";
    }
    // A set drops duplicates, so equal sizes mean that no id was given out twice.
    EXPECT_EQ(ids.size(), clients.size());
    ask += "]}";
    ASSERT_TRUE(clients.front().send_text(ask).ok());
    auto v = json::parse(text(clients.front()));
    ASSERT_TRUE(v.ok());
    // Member 1 is "online", as the relay writes "t" first. The client asking is part of the list,
    // so the count is the full 150.
    EXPECT_EQ(v->members.at(1).second.items.size(), clients.size());
    std::uint32_t sid = pair(clients[17], clients[123]);
    ASSERT_TRUE(clients[123].send_frame(sid, Bytes{4, 2}).ok());
    auto m = clients[17].next();
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(payload_of(*m), (Bytes{4, 2}));
}

// Frames of 1 MiB, each carrying its number in its first byte.
Bytes numbered_mib(int i) {
    // With the four-byte session id in front, this comes to exactly 1 MiB, the largest message the
    // relay takes.
    Bytes b((1u << 20) - 4, 0x5a);
    // One byte can tell 256 frames apart; the tests here send at most 32.
    b[0] = static_cast<std::uint8_t>(i);
    return b;
}

// A client that reads slowly holds back whoever floods it, through the relay and TCP: the
// flooder is not read while the reader's queue is full, nobody is dropped, nothing lost,
// and everyone else is served meanwhile.
TEST_F(Relay, SlowReaderHoldsItsSenderBackAndLosesNothing) {
    // Room for about three of these frames, so the queue fills early in the flood.
    start({"--queue-cap", std::to_string(3u << 20)});
    auto a = client(), slow = client(), other = client();
    const std::uint32_t sid = pair(a, slow);
    constexpr int kFrames = 32;  // far more than the queue and both sockets hold
    // Counted by the flooding thread and read by the main one, hence atomic.
    std::atomic<int> sent{0};
    std::thread flooder([&] {
        for (int i = 0; i < kFrames; ++i) {
            if (!a.send_frame(sid, numbered_mib(i)).ok()) return;
            ++sent;
        }
    });
    // For these 1.5 s the slow client takes nothing, so the span has to stay below the relay's
    // default stall limit or that client would be dropped.
    const auto end = Clock::now() + 1500ms;
    while (Clock::now() < end) {
        ASSERT_TRUE(other.send_text(R"({"t":"presence","ids":[]})").ok());
        // The short timeout is part of the check: the blocked flood must not delay an unrelated
        // client by more than a second.
        EXPECT_EQ(member(text(other, 1000ms), "t"), "presence");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(sent.load(), kFrames) << "the flooder was never held back";
    for (int i = 0; i < kFrames; ++i) {
        auto m = slow.next(5000ms);
        ASSERT_TRUE(m.ok()) << "frame " << i << ": " << m.error();
        const Bytes got = payload_of(*m);
        ASSERT_EQ(got.size(), (1u << 20) - 4);
        // The number in the first byte has to match the loop, so a lost, repeated or reordered
        // frame shows at once.
        EXPECT_EQ(got[0], i);
    }
    // Joined after the reads, because the flooder cannot finish until the slow client has made
    // room.
    flooder.join();
    EXPECT_EQ(sent.load(), kFrames);
    expect_silence(a);  // no "closed": the session lives
}

// A reader that takes nothing at all cannot hold its senders for ever: past the stall
// limit it is dropped and the flooder goes on.
TEST_F(Relay, ReaderThatTakesNothingIsDroppedAfterTheStallLimit) {
    // The small queue makes the sender stall soon, and the limit of 1000 ms sets the earliest
    // moment for the drop.
    start({"--queue-cap", std::to_string(3u << 20), "--stall-timeout", "1000"});
    auto a = client(), slow = client(), other = client();
    const std::uint32_t sid = pair(a, slow);
    const auto t0 = Clock::now();
    // Sends 24 MiB in all, which a reader that takes nothing cannot absorb within a 3 MiB queue.
    std::thread flooder([&] {
        for (int i = 0; i < 24; ++i)
            if (!a.send_frame(sid, numbered_mib(i)).ok()) return;
    });
    ASSERT_TRUE(other.send_text(R"({"t":"presence","ids":[]})").ok());
    EXPECT_EQ(member(text(other, 1000ms), "t"), "presence");
    // The join comes back because the drop lets the relay read this sender again; the frames left
    // over belong to an ended session and go nowhere.
    flooder.join();
    auto closed = a.next_text(5000ms);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(*closed, R"({"t":"closed","sid":)" + std::to_string(sid) + R"(,"reason":"offline"})");
    // Time is measured from before the flood, so less than a second would mean that the reader was
    // dropped too early. The upper bound leaves room for slow machines.
    EXPECT_GE(Clock::now() - t0, 1000ms);
    EXPECT_LT(Clock::now() - t0, 8000ms);
}

TEST_F(Relay, OversizedMessageEndsOnlyThatClient) {
    auto a = client(), b = client();
    std::uint32_t sid = pair(a, b);
    // One byte too many: the relay fails the connection, perhaps before the write ends.
    if (a.send_frame(sid, Bytes((1u << 20) - 3, 1)).ok()) {
        // A send that succeeds means just that the bytes were handed over, so the end of the
        // connection has to be seen on the next read.
        auto r = a.next();
        EXPECT_TRUE(!r.ok() || std::holds_alternative<net::WsClose>(*r));
    }
    // The other member learns of it as an ordinary loss and stays connected, ready to pair again.
    EXPECT_EQ(text(b), R"({"t":"closed","sid":)" + std::to_string(sid) + R"(,"reason":"offline"})");
    // The largest message passes.
    auto c = client();
    sid = pair(b, c);
    ASSERT_TRUE(b.send_frame(sid, Bytes((1u << 20) - 4, 2)).ok());
    auto big = c.next();
    ASSERT_TRUE(big.ok()) << big.error();
    // The size includes the session id: 4 and 1048572 bytes make 1048576. The refused frame above
    // had one more.
    EXPECT_EQ(std::get<net::WsBinary>(*big).data.size(), 1u << 20);
}

}  // namespace
}  // namespace tavro::relay
