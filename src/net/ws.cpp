#include "net/ws.h"
#include "net/ws_upgrade.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <functional>
#include <mutex>

namespace tavro::net {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// Runs handlers of `ioc` until `done` holds or the deadline passes. Returns `done()`.
bool run_until(asio::io_context& ioc, const std::function<bool()>& done,
               Clock::time_point deadline) {
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        if (ioc.stopped()) ioc.restart();
        if (ioc.run_one_until(deadline) == 0 && ioc.stopped() && !done()) {
            // Out of work: nothing can complete any more.
            return done();
        }
    }
    return true;
}

// Opens a TCP socket that child processes do not inherit.
error_code open_socket(tcp::socket& sock, const tcp::endpoint& ep) {
    int fd = ::socket(ep.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return error_code(errno, boost::system::system_category());
    error_code ec;
    sock.assign(ep.protocol(), fd, ec);
    if (ec) ::close(fd);
    return ec;
}

bool iequals(std::string_view a, std::string_view b) {
    return beast::iequals(a, b);
}

// The upgrade response rules that beast checks more loosely (token lists) or not at all.
std::optional<std::string> check_upgrade_response(const websocket::response_type& res) {
    auto conn = res.find(http::field::connection);
    if (conn == res.end() || !iequals(conn->value(), "Upgrade"))
        return "bad Connection header in upgrade response";
    auto up = res.find(http::field::upgrade);
    if (up == res.end() || !iequals(up->value(), "websocket"))
        return "bad Upgrade header in upgrade response";
    if (res.find(http::field::sec_websocket_protocol) != res.end())
        return "unexpected subprotocol in upgrade response";
    return std::nullopt;
}

Bytes to_bytes(const beast::flat_buffer& b, std::size_t n) {
    auto d = b.data();
    auto* p = static_cast<const std::uint8_t*>(d.data());
    return Bytes(p, p + n);
}

// Names the failed certificate check, not just "certificate verify failed".
std::string tls_error_text(const error_code& ec, SSL* ssl_handle) {
    std::string s = ec.message();
    long verify = SSL_get_verify_result(ssl_handle);
    if (verify != X509_V_OK) s += ": " + std::string(X509_verify_cert_error_string(verify));
    return s;
}

// After a cancelled operation: let its handler run before its state goes away.
void drain(asio::io_context& ioc, const std::function<bool()>& done) {
    run_until(ioc, done, Clock::now() + std::chrono::seconds(5));
}

// Starts one operation through `start(handler)` and waits for it at most `limit`. On
// time-out the socket is closed so that the operation ends, its handler is let run,
// and the result is empty.
template <class Socket, class Start>
std::optional<error_code> await_op(asio::io_context& ioc, Socket& socket,
                                   std::chrono::milliseconds limit, Start&& start) {
    bool done = false;
    error_code result;
    start([&](error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    if (!run_until(
            ioc, [&] { return done; }, Clock::now() + limit)) {
        error_code ignored;
        socket.close(ignored);
        drain(ioc, [&] { return done; });
        return std::nullopt;
    }
    return result;
}

// How other threads end a link's wait: a handler posted to its context, at most one
// queued at a time. Shared with every waker handed out, so a waker outlives the link.
struct Interrupt {
    std::mutex mu;
    asio::io_context* ioc = nullptr;  // null once the link is gone
    std::atomic<bool> posted{false};
    std::atomic<bool> woken{false};

    static void wake(const std::shared_ptr<Interrupt>& self) {
        std::lock_guard lk(self->mu);
        if (!self->ioc || self->posted.exchange(true)) return;
        asio::post(*self->ioc, [self] {
            self->posted = false;
            self->woken = true;
        });
    }
};

// Everything one link owns, declared so that the stream goes before its context.
template <class Stream>
struct Parts {
    std::unique_ptr<asio::io_context> ioc;
    std::unique_ptr<ssl::context> ctx;
    std::unique_ptr<websocket::stream<Stream>> ws;
};

template <class Stream>
class LinkImpl final : public WsLink {
  public:
    LinkImpl(Parts<Stream> parts, WsTimeouts timeouts)
        : parts_(std::move(parts)), ioc_(*parts_.ioc), ws_(*parts_.ws), timeouts_(timeouts) {
        interrupt_->ioc = &ioc_;
        buffer_.reserve(kWsBufferSize);
        // Beast's own close timer bounds the closing handshake only: a peer that never
        // ends the stream after a close or a protocol error cannot stall the read.
        ws_.set_option(websocket::stream_base::timeout{timeouts_.close,
                                                       websocket::stream_base::none(), false});
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            Bytes data(payload.begin(), payload.end());
            switch (kind) {
                case websocket::frame_type::ping:
                    // A relay flooding pings while we are busy elsewhere must not grow
                    // this without bound; the pongs themselves are owed regardless.
                    if (controls_.size() < kMaxControls) controls_.push_back(WsPing{data});
                    break;
                case websocket::frame_type::pong:
                    if (controls_.size() < kMaxControls) controls_.push_back(WsPong{data});
                    break;
                case websocket::frame_type::close: {
                    WsClose c;
                    const auto& r = ws_.reason();
                    if (r.code != websocket::close_code::none)
                        c.code = static_cast<std::uint16_t>(r.code);
                    c.reason = std::string(r.reason.data(), r.reason.size());
                    controls_.push_back(std::move(c));
                    break;
                }
            }
        });
    }

    ~LinkImpl() override {
        {
            std::lock_guard lk(interrupt_->mu);
            interrupt_->ioc = nullptr;
        }
        // Released without a close frame: the socket goes, pending handlers are dropped
        // with the io_context.
        error_code ec;
        beast::get_lowest_layer(ws_).close(ec);
        ioc_.restart();
        ioc_.poll();
    }

    Status send(WsMessage message) override {
        if (broken_) return err("write: " + broken_text_);
        if (auto* p = std::get_if<WsPing>(&message); p && p->data.size() > 125)
            return err("write: control frame too large");
        if (auto* p = std::get_if<WsPong>(&message); p && p->data.size() > 125)
            return err("write: control frame too large");
        auto start = [&](auto handler) {
            std::visit(
                [&](auto& m) {
                    using M = std::decay_t<decltype(m)>;
                    if constexpr (std::is_same_v<M, WsText>) {
                        ws_.text(true);
                        ws_.async_write(asio::buffer(m.text), handler);
                    } else if constexpr (std::is_same_v<M, WsBinary>) {
                        ws_.binary(true);
                        ws_.async_write(asio::buffer(m.data), handler);
                    } else if constexpr (std::is_same_v<M, WsPing> || std::is_same_v<M, WsPong>) {
                        websocket::ping_data pd(reinterpret_cast<const char*>(m.data.data()),
                                                m.data.size());
                        if constexpr (std::is_same_v<M, WsPing>)
                            ws_.async_ping(pd, handler);
                        else
                            ws_.async_pong(pd, handler);
                    } else {
                        closing_ = true;
                        websocket::close_reason cr;
                        if (m.code) cr.code = *m.code;
                        cr.reason = m.reason.substr(0, 123);
                        ws_.async_close(cr, handler);
                    }
                },
                message);
        };
        auto result = await_op(ioc_, beast::get_lowest_layer(ws_), timeouts_.send, start);
        if (!result) {
            // A stream left mid-write is of no further use; the socket is closed.
            broken_ = true;
            broken_text_ = "timed out";
            return err("write: timed out");
        }
        if (*result) {
            break_link(result->message());
            return err("write: " + result->message());
        }
        return Status::success();
    }

    RecvOutcome recv() override { return read_until(Clock::now() + read_wait_, false); }

    RecvOutcome recv_until(Clock::time_point deadline) override {
        return read_until(deadline, true);
    }

    void wait_until(Clock::time_point deadline) override {
        if (interrupt_->woken.exchange(false)) return;
        // Running the context may finish a read already under way (the rest of one
        // message); no new one is started.
        run_until(
            ioc_, [&] { return interrupt_->woken.load(); }, deadline);
        interrupt_->woken.store(false);
    }

    std::function<void()> waker() override {
        return [i = interrupt_] { Interrupt::wake(i); };
    }

    void set_read_timeout(std::chrono::milliseconds wait) override { read_wait_ = wait; }

    bool is_tls() const override { return !std::is_same_v<Stream, tcp::socket>; }

  private:
    static constexpr std::size_t kMaxControls = 64;

    RecvOutcome read_until(Clock::time_point end, bool wakeable) {
        if (auto r = ready()) return std::move(*r);
        if (wakeable && interrupt_->woken.exchange(false)) return RecvNothing{};
        arm_read();
        for (;;) {
            auto until = end;
            if (failing_deadline_ && !shut_down_) until = std::min(until, *failing_deadline_);
            run_until(
                ioc_,
                [&] {
                    return !controls_.empty() || message_ || read_error_ ||
                           (!failing_deadline_ && peer_failing()) ||
                           (wakeable && interrupt_->woken.load());
                },
                until);
            if (auto r = ready()) return std::move(*r);
            if (wakeable && interrupt_->woken.exchange(false)) return RecvNothing{};
            const auto now = Clock::now();
            if (!failing_deadline_ && peer_failing()) failing_deadline_ = now + timeouts_.close;
            if (failing_deadline_ && now >= *failing_deadline_ && !shut_down_) {
                // The peer broke the protocol and does not end the stream: end it here,
                // so that the read completes with the protocol error.
                shut_down_ = true;
                error_code ec;
                beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
            }
            if (now >= end) return RecvNothing{};
        }
    }

    // Beast fails a connection on a protocol error by sending a close and then waiting
    // for the peer to end the stream; it shows as a read still pending on a stream that
    // is no longer open.
    bool peer_failing() const { return reading_ && !ws_.is_open() && !closing_; }

    std::optional<RecvOutcome> ready() {
        if (!controls_.empty()) {
            WsMessage m = std::move(controls_.front());
            controls_.pop_front();
            return RecvMessage{std::move(m)};
        }
        if (message_) {
            RecvOutcome out = RecvMessage{std::move(*message_)};
            message_.reset();
            return out;
        }
        if (read_error_) {
            // After our own close the pending read ends as aborted: the link is closed.
            if (*read_error_ == websocket::error::closed ||
                (closing_ && *read_error_ == asio::error::operation_aborted))
                return RecvFailed{"closed"};
            if (broken_) return RecvFailed{"read: " + broken_text_};
            return RecvFailed{"read: " + read_error_->message()};
        }
        return std::nullopt;
    }

    // Reads in steps of up to a read buffer's size, so a large message costs few
    // operations; the parts wait in `buffer_` until the message is complete.
    void arm_read() {
        if (reading_ || message_ || read_error_) return;
        reading_ = true;
        ws_.async_read_some(buffer_, kWsBufferSize, [this](error_code ec, std::size_t) {
            reading_ = false;
            if (ec) {
                read_error_ = ec;
                return;
            }
            if (!ws_.is_message_done()) return arm_read();
            if (ws_.got_text())
                message_ = WsText{beast::buffers_to_string(buffer_.data())};
            else
                message_ = WsBinary{to_bytes(buffer_, buffer_.size())};
            buffer_.consume(buffer_.size());
        });
    }

    // A timed-out write leaves the stream in an unknown state: close the socket so
    // every pending operation ends, and report the same text from now on.
    void break_link(std::string text) {
        if (broken_) return;
        broken_ = true;
        broken_text_ = std::move(text);
        error_code ec;
        beast::get_lowest_layer(ws_).close(ec);
    }

    Parts<Stream> parts_;
    asio::io_context& ioc_;
    websocket::stream<Stream>& ws_;
    WsTimeouts timeouts_;
    std::chrono::milliseconds read_wait_ = kWsSetupReadWait;
    beast::flat_buffer buffer_{kWsMessageMax};
    std::deque<WsMessage> controls_;
    std::optional<WsMessage> message_;
    std::optional<error_code> read_error_;
    bool reading_ = false;
    bool closing_ = false;  // our own close was sent
    std::optional<Clock::time_point> failing_deadline_;
    bool shut_down_ = false;
    bool broken_ = false;
    std::string broken_text_;
    std::shared_ptr<Interrupt> interrupt_ = std::make_shared<Interrupt>();
};

// Upgrade on an established stream, with the exact request headers and checks.
template <class Stream>
Result<std::unique_ptr<WsLink>> upgrade(Parts<Stream> parts, const WsUrl& url,
                                        const WsTimeouts& timeouts) {
    auto& ioc = parts.ioc;
    auto& ws = parts.ws;
    prepare_upgrade(*ws);
    websocket::response_type res;
    auto result = await_op(*ioc, beast::get_lowest_layer(*ws), timeouts.handshake, [&](auto h) {
        ws->async_handshake(res, url.host_header, url.target, h);
    });
    if (!result) return err("websocket handshake: timed out");
    if (auto bad = upgrade_failure(*result, res)) return err("websocket handshake: " + *bad);
    return std::unique_ptr<WsLink>(new LinkImpl<Stream>(std::move(parts), timeouts));
}

}  // namespace

std::optional<std::string> upgrade_failure(const error_code& ec,
                                           const websocket::response_type& res) {
    if (ec == websocket::error::upgrade_declined)
        return "upgrade declined with status " + std::to_string(res.result_int());
    if (ec) return ec.message();
    return check_upgrade_response(res);
}

Result<std::unique_ptr<WsLink>> WsLink::connect(std::string_view url_text,
                                                const WsTimeouts& timeouts) {
    auto parsed = parse_ws_url(url_text);
    if (!parsed) return err("bad relay url: " + parsed.error());
    const WsUrl& url = *parsed;
    const bool plain = url.scheme == "ws";
    if (plain && !is_loopback_host(url.host))
        return err("bad relay url: ws:// is accepted only for a loopback host, use wss://");

    auto ioc = std::make_unique<asio::io_context>(1);
    tcp::resolver resolver(*ioc);
    error_code ec;
    boost::asio::ip::make_address(url.host, ec);
    auto flags = ec ? tcp::resolver::flags() : tcp::resolver::numeric_host;
    auto endpoints = resolver.resolve(url.host, std::to_string(url.port), flags, ec);
    if (ec) return err("dns: " + ec.message());

    tcp::socket sock(*ioc);
    std::string kept = "no address";
    bool connected = false;
    for (const auto& entry : endpoints) {
        tcp::endpoint ep = entry.endpoint();
        if (plain && !ep.address().is_loopback()) {
            kept = "connect: not a loopback address";
            continue;
        }
        if (auto oe = open_socket(sock, ep)) {
            kept = "connect: " + oe.message();
            continue;
        }
        auto result =
            await_op(*ioc, sock, timeouts.connect, [&](auto h) { sock.async_connect(ep, h); });
        if (!result || *result) {
            error_code ignored;
            sock.close(ignored);
            kept = result ? "connect: " + result->message() : "connect: connection timed out";
            continue;
        }
        connected = true;
        break;
    }
    if (!connected) return err(kept);
    sock.set_option(tcp::no_delay(true), ec);  // a failure only costs latency

    if (plain) {
        auto ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(sock));
        return upgrade(Parts<tcp::socket>{std::move(ioc), nullptr, std::move(ws)}, url, timeouts);
    }
    if (url.scheme != "wss")
        return err("websocket handshake: unsupported url scheme \"" + url.scheme + "\"");

    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    ctx->set_default_verify_paths(ec);
    if (ec) return err("websocket handshake: trust store: " + ec.message());
    ctx->set_verify_mode(ssl::verify_peer);

    using TlsStream = ssl::stream<tcp::socket>;
    auto ws = std::make_unique<websocket::stream<TlsStream>>(std::move(sock), *ctx);
    SSL* ssl_handle = ws->next_layer().native_handle();
    boost::asio::ip::make_address(url.host, ec);
    const bool literal = !ec;
    if (literal) {
        // Literal addresses are checked against the certificate's IP entries; SNI
        // carries names only.
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_handle);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) != 1)
            return err("websocket handshake: cannot check host " + url.host);
    } else {
        if (SSL_set_tlsext_host_name(ssl_handle, url.host.c_str()) != 1 ||
            SSL_set1_host(ssl_handle, url.host.c_str()) != 1)
            return err("websocket handshake: cannot check host " + url.host);
    }

    auto result = await_op(*ioc, beast::get_lowest_layer(*ws), timeouts.handshake, [&](auto h) {
        ws->next_layer().async_handshake(ssl::stream_base::client, h);
    });
    if (!result) return err("websocket handshake: tls: timed out");
    if (*result) return err("websocket handshake: tls: " + tls_error_text(*result, ssl_handle));
    return upgrade(Parts<TlsStream>{std::move(ioc), std::move(ctx), std::move(ws)}, url, timeouts);
}

}  // namespace tavro::net
