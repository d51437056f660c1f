#pragma once
// WebSocket client link to the relay.
//
// The link owns a private io_context that only the owning thread runs; every step is an
// asynchronous operation polled with a real deadline, so a silent or slow peer can never
// hold the thread longer than the step's limit. TLS is always verified against the
// system trust store (SSL_CERT_FILE honoured). Plain ws:// is accepted for loopback
// hosts only, since it would carry the relay token in the clear.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "common/crypto.h"
#include "common/result.h"

namespace tavro::net {

struct WsText {
    std::string text;
};
struct WsBinary {
    Bytes data;
};
struct WsPing {
    Bytes data;
};
struct WsPong {
    Bytes data;
};
struct WsClose {
    std::optional<std::uint16_t> code;
    std::string reason;
};
using WsMessage = std::variant<WsText, WsBinary, WsPing, WsPong, WsClose>;

struct RecvMessage {
    WsMessage message;
};
struct RecvNothing {};
struct RecvFailed {
    std::string text;
};
using RecvOutcome = std::variant<RecvMessage, RecvNothing, RecvFailed>;

// Largest incoming message and frame, and the read/write buffer sizes of every link.
inline constexpr std::size_t kWsMessageMax = 1048576;
inline constexpr std::size_t kWsBufferSize = 131072;

// Read wait while the link is being set up, and once the relay has welcomed us.
inline constexpr std::chrono::milliseconds kWsSetupReadWait{10000};
inline constexpr std::chrono::milliseconds kWsOnlineReadWait{5};

struct WsTimeouts {
    std::chrono::milliseconds connect{8000};     // per resolved address
    std::chrono::milliseconds handshake{10000};  // TLS, then the upgrade, each
    std::chrono::milliseconds send{30000};       // one message written and flushed
    // How long a closing link waits for the peer's close frame and end of stream, after
    // our close or a protocol error of the peer; then the socket is closed.
    std::chrono::milliseconds close{2000};
};

// A relay URL taken apart. `host` has no brackets; `host_header` is the authority
// without user information; `target` is path and query ("/" when both are empty).
struct WsUrl {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string host_header;
    std::string target;
};

// Parses an absolute URI with a non-empty host. The port defaults to 443 for exactly
// "wss" and 80 otherwise. The error is the bare reason, without a step prefix.
Result<WsUrl> parse_ws_url(std::string_view url);

// True for "localhost" and for literal addresses in 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

class WsLink {
  public:
    // One connection attempt: resolve, TCP connect, TLS for wss, the upgrade. Failure
    // texts carry the step: "bad relay url: {}", "dns: {}", "no address",
    // "connect: {}", "websocket handshake: {}".
    static Result<std::unique_ptr<WsLink>> connect(std::string_view url,
                                                   const WsTimeouts& timeouts = {});

    virtual ~WsLink() = default;

    // Writes one unfragmented masked message and flushes it. "write: {}" on failure.
    virtual Status send(WsMessage message) = 0;

    // Waits at most the read wait for one message. A ping is answered by the link
    // itself and still returned; a close from the peer is returned once and answered.
    // Afterwards "closed"; other errors "read: {}". Nothing leaves the link usable.
    virtual RecvOutcome recv() = 0;

    // The wait of one recv: kWsSetupReadWait at first, kWsOnlineReadWait once online.
    virtual void set_read_timeout(std::chrono::milliseconds wait) = 0;

    // Like recv, but waits until `deadline` (or until woken) instead of the read wait: an
    // idle link costs nothing while it waits. Woken or timed out: Nothing. A link that
    // cannot wait this way keeps the read wait of recv.
    virtual RecvOutcome recv_until(std::chrono::steady_clock::time_point /*deadline*/) {
        return recv();
    }
    // Waits until `deadline` or until woken, reading nothing from the peer: what it
    // sends stays in the socket, and TCP holds it back once that is full. At most the
    // rest of one message already being read is taken in meanwhile. A link that cannot
    // be woken sleeps until the deadline.
    virtual void wait_until(std::chrono::steady_clock::time_point deadline) {
        std::this_thread::sleep_until(deadline);
    }
    // A callable that ends a recv_until or wait_until in progress (or the next one, when
    // called between them) from any thread; safe to call after the link is gone. Empty
    // when the link cannot be woken.
    virtual std::function<void()> waker() { return {}; }

    virtual bool is_tls() const = 0;
};

}  // namespace tavro::net
