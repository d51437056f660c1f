// A client's first bytes as the relay reads them, over an in-memory stream with the
// relay's own settings: Beast reads the HTTP upgrade request and checks its headers, and
// answers 101 only to a request it takes. The bytes after a taken request are read as the
// client's first messages, under the relay's limit.
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/relay/upgrade.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

// Runs what is ready; an operation that waits for more input stays pending.
void run(asio::io_context& ioc) {
    ioc.restart();
    while (ioc.poll() > 0) {
    }
}

// One client that sends `bytes` and ends its stream: whether the relay took the upgrade.
bool exchange(std::string_view bytes) {
    asio::io_context ioc;
    beast::test::stream client(ioc);
    websocket::stream<beast::test::stream> ws(ioc);
    ws.next_layer().connect(client);
    tavro::relay::prepare_accept(ws, std::chrono::seconds(10));

    client.write_some(asio::buffer(bytes.data(), bytes.size()));
    client.close();
    bool done = false;
    error_code result;
    ws.async_accept([&](error_code ec) {
        result = ec;
        done = true;
    });
    run(ioc);
    if (!done) std::abort();  // the stream has ended: the accept completes
    const std::string answer(client.str());
    const bool switched = answer.rfind("HTTP/1.1 101 ", 0) == 0;
    if (switched != !result) std::abort();
    if (result) return false;

    beast::flat_buffer buffer;
    for (int i = 0; i < 64; ++i) {
        bool read = false;
        error_code ec;
        ws.async_read(buffer, [&](error_code e, std::size_t) {
            ec = e;
            read = true;
        });
        run(ioc);
        if (!read) std::abort();
        if (ec) break;
        if (buffer.size() > tavro::relay::kClientMessageMax) std::abort();
        buffer.consume(buffer.size());
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The harness itself: a correct request is taken.
    static const bool good = exchange(
        "GET /ws HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: AAECAwQFBgcICQoLDA0ODw==\r\n\r\n");
    if (!good) std::abort();
    (void)exchange(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
