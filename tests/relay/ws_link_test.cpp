/*
 * Exercises WsLink over real sockets, first against a scripted TCP server that can misbehave on
 * purpose, then over TLS against the real relay process. The scripted server runs on its own
 * thread, captures the upgrade request, fills the matching accept value into its script and sends
 * it, so a test decides exactly which bytes the client sees. Most checks read either the error
 * text from connect or the variant that recv returns, with recv_within repeating reads that yield
 * nothing. The TLS tests share one set of generated certificates and steer trust through the
 * SSL_CERT_FILE environment variable, which is process-wide.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "net/ws.h"
#include "tools/relay/harness.h"

namespace tavro::net {
namespace {

using namespace std::chrono_literals;
using relay::RelayProcess;
using relay::TestClient;
using relay::TlsMaterial;
using Clock = std::chrono::steady_clock;

// The WebSocket accept value is the base64 of the SHA-1 of the key text followed by a fixed GUID.
// The key is hashed as the 24 characters sent, not as the bytes they encode. A 20-byte digest
// gives 28 characters.
std::string accept_for(const std::string& key) {
    std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha1(), nullptr);
    // EVP_EncodeBlock also writes a terminating NUL, so 28 characters need 29 bytes here. Its
    // return value leaves the NUL out.
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

// A one-connection TCP server on 127.0.0.1 that answers the upgrade with a script:
// `response` with "{ACCEPT}" replaced, then `after`, then keeps the connection open
// without reading until the test ends. An empty response means: never answer.
class ScriptedServer {
  public:
    ScriptedServer(std::string response, std::string after = {})
        : response_(std::move(response)), after_(std::move(after)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        // The port was left at 0, so the kernel picked a free one at bind, and getsockname is how
        // the test learns which. This lets several servers exist without a fixed port.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, in the constructor body, so the socket is already listening and every
        // member, including the flags declared after thread_, is initialised before serve()
        // touches them.
        thread_ = std::thread([this] { serve(); });
    }
    // The flag must be set before the join, because serve() leaves its loops only when it sees it.
    // The listening socket is closed after the join, since the thread may still be polling it.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url(const char* scheme = "ws") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/ws?x=1";
    }
    unsigned port() const { return port_; }
    // Blocks until serve() has stored the request, so call it only after a client has connected.
    // With no client it would wait until stop_ is set.
    std::string request() {
        while (!got_request_ && !stop_) std::this_thread::sleep_for(1ms);
        return request_;
    }

  private:
    // Polls in slices of 10 ms so that a set stop_ is noticed soon even when no data comes. A
    // hangup or error also counts as readable, and the following read then reports it.
    bool wait_readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }
    void serve() {
        if (!wait_readable(fd_)) return;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::string req;
        char buf[4096];
        // The request may arrive in pieces, so the end marker is searched in everything gathered
        // so far and is found even when it straddles two reads. It is tested first, so a complete
        // request causes no further wait.
        while (req.find("\r\n\r\n") == std::string::npos && wait_readable(c)) {
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            req.append(buf, static_cast<std::size_t>(n));
        }
        // The text is stored before the atomic flag is raised. A thread that sees the flag in
        // request() therefore sees the finished string; the other order would be a data race.
        request_ = req;
        got_request_ = true;
        if (!response_.empty()) {
            std::string key;
            auto k = req.find("Sec-WebSocket-Key: ");
            // The header name with its colon and space is 19 characters long, and the key is 24,
            // the base64 length of 16 bytes.
            if (k != std::string::npos) key = req.substr(k + 19, 24);
            std::string res = response_;
            if (auto p = res.find("{ACCEPT}"); p != std::string::npos)
                res.replace(p, 8, accept_for(key));
            // Joined into one send, so the extra bytes can reach the client in the same read as
            // the end of the response headers.
            res += after_;
            ::send(c, res.data(), res.size(), MSG_NOSIGNAL);
        }
        while (!stop_) std::this_thread::sleep_for(5ms);
        ::close(c);
    }

    std::string response_, after_;
    int fd_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
    // Shared between the test thread and the server thread without a lock. got_request_ also
    // guards request_, which is written once before the flag goes up.
    std::atomic<bool> stop_{false}, got_request_{false};
    std::string request_;
};

// A response the client must accept. The refusal tests derive their cases from it by changing one
// part, so each refusal can be traced to that part.
const std::string kGood =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: {ACCEPT}\r\n\r\n";

// Changes the first match only. `from` must occur in `s`: otherwise find gives npos and
// std::string::replace throws std::out_of_range, so a mistyped case can't pass unnoticed.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

// Repeats recv while it reports RecvNothing. The limit is checked only between calls, so the total
// wait can exceed it by the length of one recv. RecvNothing comes back when the time runs out.
RecvOutcome recv_within(WsLink& link, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    RecvOutcome r = RecvNothing{};
    while (Clock::now() < deadline) {
        r = link.recv();
        if (!std::holds_alternative<RecvNothing>(r)) break;
    }
    return r;
}

TEST(WsLink, SendsExactlyTheUpgradeRequest) {
    ScriptedServer s(kGood);
    auto link = WsLink::connect(s.url());
    ASSERT_TRUE(link.ok()) << link.error();
    std::string req = s.request();
    std::string expect_head =
        "GET /ws?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ";
    ASSERT_EQ(req.substr(0, expect_head.size()), expect_head);
    // After the fixed head only the 24-character key and the 4 bytes of the blank line may follow.
    // The total size thus proves that no further header is sent.
    EXPECT_EQ(req.size(), expect_head.size() + 24 + 4) << req;
    EXPECT_FALSE((*link)->is_tls());
}

TEST(WsLink, RefusesBadUpgradeResponses) {
    struct Case {
        std::string response;
        // A prefix of the expected error. Where the accept value is wrong or absent, only the
        // handshake stage is pinned down and not the wording.
        const char* error;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         "websocket handshake: upgrade declined with status 200"},
        {replace(kGood, "101 Switching Protocols\r\n", "403 Forbidden\r\nContent-Length: 0\r\n"),
         "websocket handshake: upgrade declined with status 403"},
        {replace(kGood, "{ACCEPT}", "dGhlIHNhbXBsZSBub25jZQ=="), "websocket handshake: "},
        {replace(kGood, "Sec-WebSocket-Accept: {ACCEPT}\r\n", ""), "websocket handshake: "},
        {replace(kGood, "Connection: Upgrade", "Connection: keep-alive, Upgrade"),
         "websocket handshake: bad Connection header in upgrade response"},
        {replace(kGood, "Upgrade: websocket", "Upgrade: websocket, h2c"),
         "websocket handshake: bad Upgrade header in upgrade response"},
        {replace(kGood, "\r\n\r\n", "\r\nSec-WebSocket-Protocol: chat\r\n\r\n"),
         "websocket handshake: unexpected subprotocol in upgrade response"},
    };
    for (const auto& c : cases) {
        // A server handles a single connection, so each case gets a new one. The link is declared
        // after it and is destroyed first.
        ScriptedServer s(c.response);
        auto link = WsLink::connect(s.url());
        ASSERT_FALSE(link.ok()) << c.response;
        // rfind with position 0 can match only at the start, which makes this a starts-with test.
        EXPECT_EQ(link.error().rfind(c.error, 0), 0u) << link.error();
    }
    // Header names and the Upgrade/Connection values compare without regard to case.
    ScriptedServer s(replace(replace(kGood, "Upgrade: websocket", "upgrade: WebSocket"),
                             "Connection: Upgrade", "connection: upgrade"));
    EXPECT_TRUE(WsLink::connect(s.url()).ok());
}

// The scheme is compared with regard to case, so "WSS" is not taken as "wss". The error carries
// the handshake prefix, not the "bad relay url" one that malformed addresses get.
TEST(WsLink, UnsupportedSchemeFailsAfterConnecting) {
    ScriptedServer s(kGood);
    auto link = WsLink::connect("WSS://127.0.0.1:" + std::to_string(s.port()) + "/ws");
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error(), "websocket handshake: unsupported url scheme \"WSS\"");
}

TEST(WsLink, FramesBehindTheResponseBelongToTheStream) {
    // 0x81 is a final text frame and 0x02 an unmasked length of 2. A client that drops what it
    // read past the response headers would lose this message.
    ScriptedServer s(kGood, std::string("\x81\x02hi", 4));
    auto link = WsLink::connect(s.url());
    ASSERT_TRUE(link.ok()) << link.error();
    auto r = recv_within(**link, 2s);
    auto* m = std::get_if<RecvMessage>(&r);
    ASSERT_TRUE(m);
    ASSERT_TRUE(std::holds_alternative<WsText>(m->message));
    EXPECT_EQ(std::get<WsText>(m->message).text, "hi");
}

TEST(WsLink, BadServerFramesFailTheRead) {
    // 0x82 in the second byte is the mask bit plus length 2. With the key 01 02 03 04, 'h' 0x68
    // becomes 0x69 and 'i' 0x69 becomes 0x6b. A server must not mask its frames, so this is a
    // protocol error.
    std::string masked("\x81\x82\x01\x02\x03\x04\x69\x6b", 8);              // "hi" masked
    // Length 0x7f announces an 8-byte length, here 0x100001 or 1048577. No payload follows, so the
    // header alone must cause the failure. The explicit size 10 is needed because the literal
    // contains NUL bytes.
    std::string oversized("\x82\x7f\x00\x00\x00\x00\x00\x10\x00\x01", 10);  // 1 MiB + 1
    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the text frame is
    // framed correctly and fails on its content.
    std::string bad_utf8("\x81\x02\xc3\x28", 4);
    // 0xc1 is 0x81 with the bit 0x40 added, a reserved bit that is legal only with a negotiated
    // extension, and the request offers none.
    std::string reserved_bits("\xc1\x02hi", 4);
    WsTimeouts quick;
    // Keeps the close limit short, because this server never answers a Close frame.
    quick.close = 200ms;
    for (const auto& after : {masked, oversized, bad_utf8, reserved_bits}) {
        ScriptedServer s(kGood, after);
        auto link = WsLink::connect(s.url(), quick);
        ASSERT_TRUE(link.ok()) << link.error();
        (*link)->set_read_timeout(kWsOnlineReadWait);
        auto r = recv_within(**link, 2s);
        auto* f = std::get_if<RecvFailed>(&r);
        ASSERT_TRUE(f) << "case " << after.size() << " index " << r.index();
        EXPECT_EQ(f->text.rfind("read: ", 0), 0u) << f->text;
    }
}

TEST(WsLink, DeadlinesAreReal) {
    WsTimeouts quick;
    quick.handshake = 200ms;
    quick.send = 300ms;
    {
        ScriptedServer silent("");
        auto t0 = Clock::now();
        auto link = WsLink::connect(silent.url(), quick);
        ASSERT_FALSE(link.ok());
        EXPECT_EQ(link.error(), "websocket handshake: timed out");
        // The bound is far above the 200 ms limit to tolerate a slow machine, yet still shows that
        // connect doesn't hang.
        EXPECT_LT(Clock::now() - t0, 2s);
    }
    {
        // Upgraded, then never reads: the kernel buffers fill and a send hits its limit.
        ScriptedServer s(kGood);
        auto link = WsLink::connect(s.url(), quick);
        ASSERT_TRUE(link.ok()) << link.error();
        (*link)->set_read_timeout(kWsOnlineReadWait);
        auto t0 = Clock::now();
        // Nothing was sent after the upgrade, so the read wait expires and yields RecvNothing. An
        // idle link is no error and stays usable for the sends below.
        EXPECT_TRUE(std::holds_alternative<RecvNothing>((*link)->recv()));
        EXPECT_LT(Clock::now() - t0, 500ms);
        Status st;
        // Up to 200 messages of 1 MiB are offered, far more than socket buffers normally hold, so
        // one send has to block until its 300 ms run out. The loop stops at the first failure.
        for (int i = 0; i < 200 && st.ok(); ++i) st = (*link)->send(WsBinary{Bytes(1 << 20, 7)});
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), "write: timed out");
        // A timed-out write may have left half a frame on the wire, and anything sent later would
        // be read as its payload. The link is therefore finished for both directions.
        EXPECT_FALSE((*link)->send(WsText{"x"}).ok());
        auto r = (*link)->recv();
        EXPECT_TRUE(std::holds_alternative<RecvFailed>(r));
    }
}

TEST(WsLink, NothingListeningIsAConnectError) {
    ScriptedServer s("");
    unsigned port = s.port();
    // A fresh socket bound and closed gives a port that refuses.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    (void)port;
    auto link = WsLink::connect("ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/ws");
    ASSERT_FALSE(link.ok());
    // The "connect: " prefix tells a failed TCP connection apart from a failed handshake.
    EXPECT_EQ(link.error().rfind("connect: ", 0), 0u) << link.error();
}

// TLS against the real relay, trusting only the test CA.
class WsTls : public ::testing::Test {
  protected:
    // Runs once for the suite. A fatal failure here leaves tls_ null, which SetUp then reports for
    // each test instead of dereferencing it.
    static void SetUpTestSuite() {
        auto m = TlsMaterial::make();
        ASSERT_TRUE(m.ok()) << m.error();
        tls_ = new TlsMaterial(std::move(*m));
    }
    static void TearDownTestSuite() {
        delete tls_;
        tls_ = nullptr;
    }
    // OpenSSL takes its default CA file from this variable, so it has to be in place before a link
    // is opened.
    void SetUp() override {
        ASSERT_TRUE(tls_);
        ::setenv("SSL_CERT_FILE", tls_->ca.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // Returns null after recording a failure, because ASSERT macros can't be used in a function
    // that returns a value. Callers must check the result. The pointer owns the process handle.
    std::unique_ptr<RelayProcess> relay(const std::filesystem::path& cert,
                                        const std::filesystem::path& key) {
        auto r = RelayProcess::start(TAVRO_RELAY_BIN, {"--cert", cert, "--key", key});
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? std::move(*r) : nullptr;
    }

    static TlsMaterial* tls_;
};
TlsMaterial* WsTls::tls_ = nullptr;

TEST_F(WsTls, VerifiedLinkCarriesMessages) {
    auto r = relay(tls_->cert, tls_->key);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url().rfind("wss://localhost:", 0), 0u);
    // The certificate has to verify for the host name and for the IP address, so both forms are
    // tried.
    for (std::string url : {r->url(), "wss://127.0.0.1:" + std::to_string(r->port()) + "/ws"}) {
        auto a = TestClient::open(url);
        ASSERT_TRUE(a.ok()) << url << ": " << a.error();
        EXPECT_TRUE(a->link().is_tls());
        auto b = TestClient::open(url);
        ASSERT_TRUE(b.ok()) << b.error();
        // One client asks to be connected to the other by id. Each side then gets a text message,
        // and these are read first so that the next message on b is the binary frame.
        ASSERT_TRUE(a->send_text("{\"t\":\"connect\",\"to\":\"" + b->id() + "\"}").ok());
        auto incoming = b->next_text();
        ASSERT_TRUE(incoming.ok()) << incoming.error();
        auto paired = a->next_text();
        ASSERT_TRUE(paired.ok()) << paired.error();
        // Skips the 6 characters of the key with its quotes and colon. stoul then reads the digits
        // and stops at whatever follows them.
        std::string sid_text = paired->substr(paired->find("\"sid\":") + 6);
        std::uint32_t sid = static_cast<std::uint32_t>(std::stoul(sid_text));
        // Too long for the 16-bit frame length and for a single TLS record of 16 KiB. The bytes
        // count up and wrap at 256, so lost or swapped pieces tend to show.
        Bytes payload(300000);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(a->send_frame(sid, payload).ok());
        auto got = b->next();
        ASSERT_TRUE(got.ok()) << got.error();
        auto* bin = std::get_if<WsBinary>(&*got);
        ASSERT_TRUE(bin);
        // Four bytes precede the payload on arrival, giving 300004 in total. Their content isn't
        // checked here.
        ASSERT_EQ(bin->data.size(), payload.size() + 4);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bin->data.begin() + 4));
        // The link answers a ping and returns the pong.
        ASSERT_TRUE(a->link().send(WsPing{Bytes{1, 2, 3}}).ok());
        auto pong = recv_within(a->link(), 2s);
        auto* pm = std::get_if<RecvMessage>(&pong);
        ASSERT_TRUE(pm);
        ASSERT_TRUE(std::holds_alternative<WsPong>(pm->message));
        EXPECT_EQ(std::get<WsPong>(pm->message).data, (Bytes{1, 2, 3}));
    }
}

// Both pairs must fail during TLS verification, which the error prefix shows, and not later in the
// upgrade.
TEST_F(WsTls, UntrustedCertificatesFail) {
    struct Case {
        std::filesystem::path cert, key;
    } cases[] = {{tls_->wrong_name_cert, tls_->wrong_name_key},
                 {tls_->unknown_ca_cert, tls_->unknown_ca_key}};
    for (const auto& c : cases) {
        auto r = relay(c.cert, c.key);
        ASSERT_TRUE(r);
        auto link = WsLink::connect(r->url());
        ASSERT_FALSE(link.ok()) << c.cert;
        EXPECT_EQ(link.error().rfind("websocket handshake: tls: ", 0), 0u) << link.error();
    }
    // Without SSL_CERT_FILE the system store does not know the test CA either.
    ::unsetenv("SSL_CERT_FILE");
    // The same pair verifies in the test above, so the only difference is the missing variable.
    // This shows that trust comes from there.
    auto r = relay(tls_->cert, tls_->key);
    ASSERT_TRUE(r);
    auto link = WsLink::connect(r->url());
    ASSERT_FALSE(link.ok());
    EXPECT_NE(link.error().find("tls: "), std::string::npos) << link.error();
}

TEST_F(WsTls, RelayCloseIsReturnedOnceThenClosed) {
    auto r = relay(tls_->cert, tls_->key);
    ASSERT_TRUE(r);
    auto a = TestClient::open(r->url());
    ASSERT_TRUE(a.ok()) << a.error();
    auto reply = r->control("close " + a->id());
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, "ok");
    auto first = a->next();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(std::holds_alternative<WsClose>(*first));
    // 1000 is the code for a normal closure. The Close arrives as a message first, so a caller can
    // read its code before the next recv reports the end as a failure.
    EXPECT_EQ(std::get<WsClose>(*first).code, std::optional<std::uint16_t>(1000));
    auto then = recv_within(a->link(), 2s);
    auto* f = std::get_if<RecvFailed>(&then);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, "closed");

    // Our own close without a code completes the closing handshake.
    auto b = TestClient::open(r->url());
    ASSERT_TRUE(b.ok()) << b.error();
    auto t0 = Clock::now();
    Status st = b->link().send(WsClose{});
    EXPECT_TRUE(st.ok()) << st.error();
    EXPECT_LT(Clock::now() - t0, 1s);
    auto after = recv_within(b->link(), 1s);
    // When this side starts the close, recv goes straight to "closed". The peer's answering Close
    // isn't handed out as a message.
    ASSERT_TRUE(std::holds_alternative<RecvFailed>(after));
    EXPECT_EQ(std::get<RecvFailed>(after).text, "closed");
}

}  // namespace
}  // namespace tavro::net
