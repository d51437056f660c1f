#pragma once
// How the relay sets up each client's WebSocket stream before it reads the upgrade
// request: the limits the request, its header check and the messages after it meet. The
// server runs it over TCP or TLS; the fuzz target over an in-memory stream.
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstddef>

namespace tavro::relay {

// Largest message a client may send (after joining fragments).
inline constexpr std::size_t kClientMessageMax = 1u << 20;

template <class Next>
void prepare_accept(boost::beast::websocket::stream<Next>& ws, std::chrono::seconds hello_timeout) {
    namespace websocket = boost::beast::websocket;
    ws.set_option(
        websocket::stream_base::timeout{hello_timeout, websocket::stream_base::none(), false});
    ws.read_message_max(kClientMessageMax);
    ws.auto_fragment(false);
}

}  // namespace tavro::relay
