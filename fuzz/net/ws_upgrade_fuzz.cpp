// The relay's answer to the client's WebSocket upgrade, over an in-memory stream with the
// settings of every relay link: Beast reads and checks the response, then the link's own
// rules decide. "@ACCEPT@" in the input stands for the accept digest of the key that
// the request carried, so that the fuzzer reaches upgrades that succeed; the bytes after
// the response are read as the relay's first messages, under the link's limits.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "net/ws_upgrade.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using boost::system::error_code;

std::string accept_of(std::string_view key) {
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char b64[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(b64, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n));
}

// Runs what is ready; an operation that waits for more input stays pending.
void run(asio::io_context& ioc) {
    ioc.restart();
    while (ioc.poll() > 0) {
    }
}

// One upgrade answered with `answer`: whether the link was taken.
bool exchange(std::string answer) {
    asio::io_context ioc;
    beast::test::stream relay(ioc);
    websocket::stream<beast::test::stream> ws(ioc);
    ws.next_layer().connect(relay);
    tavro::net::prepare_upgrade(ws);

    websocket::response_type res;
    bool done = false;
    error_code result;
    ws.async_handshake(res, "relay.example:8443", "/ws", [&](error_code ec) {
        result = ec;
        done = true;
    });
    run(ioc);
    if (done) std::abort();  // nothing answered yet

    // The request: exactly these headers, in this order.
    const std::string request(relay.str());
    constexpr std::string_view head =
        "GET /ws HTTP/1.1\r\nHost: relay.example:8443\r\nConnection: Upgrade\r\n"
        "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ";
    if (request.size() != head.size() + 24 + 4 || request.compare(0, head.size(), head) != 0 ||
        request.compare(head.size() + 24, 4, "\r\n\r\n") != 0)
        std::abort();
    const std::string accept = accept_of(std::string_view(request).substr(head.size(), 24));

    for (std::size_t at; (at = answer.find("@ACCEPT@")) != std::string::npos;)
        answer.replace(at, 8, accept);
    relay.write_some(asio::buffer(answer));
    relay.close();
    run(ioc);
    if (!done) std::abort();

    if (tavro::net::upgrade_failure(result, res)) return false;
    // Taken: the rules held.
    if (res.result_int() != 101 || res[http::field::sec_websocket_accept] != accept ||
        !beast::iequals(res[http::field::upgrade], "websocket") ||
        !beast::iequals(res[http::field::connection], "Upgrade") ||
        res.count(http::field::sec_websocket_protocol) != 0)
        std::abort();
    // What followed the response is the relay's stream.
    beast::flat_buffer buffer;
    for (int i = 0; i < 64; ++i) {
        bool read = false;
        error_code ec;
        ws.async_read(buffer, [&](error_code e, std::size_t) {
            ec = e;
            read = true;
        });
        run(ioc);
        if (!read) std::abort();  // the stream has ended: every read completes
        if (ec) break;
        if (buffer.size() > tavro::net::kWsMessageMax) std::abort();
        buffer.consume(buffer.size());
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The harness itself: a correct answer is taken.
    static const bool good = exchange(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: @ACCEPT@\r\n\r\n");
    if (!good) std::abort();
    (void)exchange(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
