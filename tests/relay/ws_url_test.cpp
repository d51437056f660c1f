/*
 * Checks how relay addresses are split by parse_ws_url and which of them WsLink::connect accepts.
 * Parsing is lenient about the scheme and strict about the form; the rule that plain ws is for
 * loopback hosts only belongs to connect, with is_loopback_host tested on its own.
 */
#include <gtest/gtest.h>

#include "net/ws.h"

namespace tavro::net {
namespace {

TEST(WsUrl, PortsHostHeaderAndTarget) {
    struct Case {
        const char* url;
        // The host to connect to, without user info and without the brackets of an IPv6 literal.
        const char* host;
        unsigned port;
        // Keeps the brackets and adds an explicit port, as in "[::1]:7000". A defaulted port is
        // left out.
        const char* host_header;
        // Path and query only: the fragment is dropped, and an empty path becomes "/", so "?x=1"
        // turns into "/?x=1".
        const char* target;
    } cases[] = {
        {"wss://relay.example/ws", "relay.example", 443, "relay.example", "/ws"},
        {"ws://localhost/ws", "localhost", 80, "localhost", "/ws"},
        {"wss://relay.example:8443/ws", "relay.example", 8443, "relay.example:8443", "/ws"},
        {"wss://relay.example", "relay.example", 443, "relay.example", "/"},
        {"wss://relay.example?x=1", "relay.example", 443, "relay.example", "/?x=1"},
        {"wss://user:pw@relay.example:9/a/b?q#frag", "relay.example", 9, "relay.example:9",
         "/a/b?q"},
        {"wss://[::1]:7000/ws", "::1", 7000, "[::1]:7000", "/ws"},
        {"WSS://relay.example/ws", "relay.example", 80, "relay.example", "/ws"},
        {"ftp://relay.example/ws", "relay.example", 80, "relay.example", "/ws"},
        {"wss://relay.example:/ws", "relay.example", 443, "relay.example", "/ws"},
    };
    for (const auto& c : cases) {
        auto u = parse_ws_url(c.url);
        ASSERT_TRUE(u.ok()) << c.url << ": " << u.error();
        EXPECT_EQ(u->host, c.host) << c.url;
        // Only the exact text "wss" defaults to 443. "WSS" and "ftp" still parse but get 80.
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->host_header, c.host_header) << c.url;
        EXPECT_EQ(u->target, c.target) << c.url;
    }
}

// Covers an absent scheme, authority or host, a port above 65535 or with a letter, broken
// brackets, blanks, and a scheme that starts with a digit.
TEST(WsUrl, RefusesWhatIsNoUsableUri) {
    for (const char* url :
         {"", "relay.example", "wss:relay.example", "wss://", "wss:///ws", "wss://user@/ws",
          "wss://:443/ws", "wss://host:99999/", "wss://host:12a/", "wss://[::1/", "wss://[nothex]/",
          "wss://ho st/", "1ws://host/", "wss://host/a b"}) {
        EXPECT_FALSE(parse_ws_url(url).ok()) << url;
    }
}

TEST(WsUrl, LoopbackHosts) {
    for (const char* h : {"localhost", "LocalHost", "127.0.0.1", "127.9.8.7", "::1"})
        EXPECT_TRUE(is_loopback_host(h)) << h;
    for (const char* h : {"localhost.example", "10.0.0.1", "::2", "relay.example", ""})
        EXPECT_FALSE(is_loopback_host(h)) << h;
}

TEST(WsUrl, PlainWsOnlyForLoopback) {
    for (const char* url : {"ws://relay.example/ws", "ws://10.1.2.3:80/ws", "ws://[::2]/ws"}) {
        auto r = WsLink::connect(url);
        ASSERT_FALSE(r.ok()) << url;
        EXPECT_EQ(r.error().rfind("bad relay url: ws:// is accepted only", 0), 0u) << r.error();
    }
    auto bad = WsLink::connect("relay");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "bad relay url: not an absolute uri");
}

}  // namespace
}  // namespace tavro::net
