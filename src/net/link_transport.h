#pragma once
// The WebSocket transport under the relay link, and how a link is made. The network
// thread talks to the relay only through this interface, so the transport can be the
// real TLS client or an in-process one in tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

inline constexpr std::chrono::milliseconds kWsSetupReadWait{10000};
inline constexpr std::chrono::milliseconds kWsOnlineReadWait{5};

class WsLink {
  public:
    virtual ~WsLink() = default;
    // One unfragmented message, flushed. "write: {}" on failure.
    virtual Status send(WsMessage message) = 0;
    // Waits at most the read wait for one message; "closed" once the peer closed, other
    // errors "read: {}".
    virtual RecvOutcome recv() = 0;
    virtual void set_read_timeout(std::chrono::milliseconds wait) = 0;
    virtual bool is_tls() const = 0;
};

}  // namespace tavro::net

namespace tavro {

// Makes one connected, upgraded link for a relay URL, or the failure text of the step
// that failed ("bad relay url: {}", "dns: {}", "connect: {}", "websocket handshake: {}").
using RelayConnector =
    std::function<Result<std::unique_ptr<net::WsLink>>(const std::string& url)>;

}  // namespace tavro
