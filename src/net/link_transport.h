#pragma once
// How the relay link gets its WebSocket transport. The network thread talks to the relay
// only through net::WsLink, so tests can hand in a scripted one.
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "net/ws.h"

namespace tavro {

// Makes one connected, upgraded link for a relay URL, or the failure text of the step
// that failed ("bad relay url: {}", "dns: {}", "connect: {}", "websocket handshake: {}").
using RelayConnector = std::function<Result<std::unique_ptr<net::WsLink>>(const std::string& url)>;

}  // namespace tavro
