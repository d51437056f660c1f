#pragma once
// The client's side of the WebSocket upgrade apart from any socket: how every relay
// link's stream is set up (the exact request headers, the limits) and what makes the
// relay's response unusable. The link runs it over TCP or TLS; the fuzz target over an
// in-memory stream.
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string>

#include "net/ws.h"

namespace tavro::net {

// Settings of every relay link's stream, made before the upgrade.
template <class Stream>
void prepare_upgrade(boost::beast::websocket::stream<Stream>& ws) {
    namespace websocket = boost::beast::websocket;
    namespace http = boost::beast::http;
    ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                  websocket::stream_base::none(), false});
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        // Exactly these headers, in this order; beast made the key.
        std::string host(req[http::field::host]);
        std::string key(req[http::field::sec_websocket_key]);
        req.clear();
        req.set(http::field::host, host);
        req.set(http::field::connection, "Upgrade");
        req.set(http::field::upgrade, "websocket");
        req.set(http::field::sec_websocket_version, "13");
        req.set(http::field::sec_websocket_key, key);
    }));
    ws.read_message_max(kWsMessageMax);
    ws.auto_fragment(false);
    ws.write_buffer_bytes(kWsBufferSize);
}

// Why an upgrade that ended with `ec` and the response `res` leaves no usable link (the
// text after "websocket handshake: "), or nothing when the link may be used. Beast has
// checked the status, the tokens and the accept digest by then; this adds the rules it
// checks more loosely or not at all.
std::optional<std::string> upgrade_failure(const boost::system::error_code& ec,
                                           const boost::beast::websocket::response_type& res);

}  // namespace tavro::net
