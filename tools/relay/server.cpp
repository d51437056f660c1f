#include "tools/relay/server.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "tools/relay/upgrade.h"

namespace tavro::relay {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

void log_line(const std::string& s) {
    std::fprintf(stderr, "[relay] %s\n", s.c_str());
}

class Server;

// The byte stream under a client's TLS or WebSocket layer. While its flag is set it
// swallows every write, pongs and TLS records included, so a muted client hears
// nothing at all; reads go on so that the client's own traffic is consumed.
class Gate {
  public:
    struct Init {
        tcp::socket socket;
        const bool* muted;
    };
    using executor_type = tcp::socket::executor_type;
    using next_layer_type = tcp::socket;
    using lowest_layer_type = tcp::socket;

    explicit Gate(Init&& init) : socket_(std::move(init.socket)), muted_(init.muted) {}

    executor_type get_executor() { return socket_.get_executor(); }
    tcp::socket& next_layer() { return socket_; }
    tcp::socket& lowest_layer() { return socket_; }
    const tcp::socket& lowest_layer() const { return socket_; }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& b, Handler&& h) {
        return socket_.async_read_some(b, std::forward<Handler>(h));
    }

    template <class Buffers, class Handler>
    auto async_write_some(const Buffers& b, Handler&& h) {
        return asio::async_initiate<Handler, void(error_code, std::size_t)>(
            [this](auto handler, const Buffers& buffers) {
                if (*muted_) {
                    std::size_t n = asio::buffer_size(buffers);
                    auto ex = asio::get_associated_executor(handler, get_executor());
                    asio::post(ex, [handler = std::move(handler), n]() mutable {
                        std::move(handler)(error_code{}, n);
                    });
                } else {
                    socket_.async_write_some(buffers, std::move(handler));
                }
            },
            h, b);
    }

  private:
    tcp::socket socket_;
    const bool* muted_;
};

template <class Handler>
void async_teardown(beast::role_type role, Gate& g, Handler&& h) {
    websocket::async_teardown(role, g.next_layer(), std::forward<Handler>(h));
}

// What the server keeps of each connection, so that it outlives a client that has no
// operation pending.
class Conn : public Peer {};

struct Out {
    bool text = false;
    std::string str;
    std::shared_ptr<const Bytes> bin;
    std::size_t size() const { return text ? str.size() : bin->size(); }
};

class Server {
  public:
    Server(asio::io_context& ioc, const ServerConfig& cfg, Hub& hub, ssl::context* tls)
        : ioc_(ioc), cfg_(cfg), hub_(hub), tls_(tls), acceptor_(ioc) {}

    Status listen();
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    void accept_next();
    void stop() {
        error_code ec;
        acceptor_.close(ec);
        for (auto& [id, c] : conns_) c->drop();
    }

    void forget(Conn* c) { conns_.erase(c); }
    // Bytes of messages still arriving, over all clients: one client's share changes
    // from `before` to `after`. False when the sum passes the cap.
    bool hold_partial(std::size_t before, std::size_t after) {
        partial_bytes_ = partial_bytes_ - before + after;
        return partial_bytes_ <= cfg_.partial_cap;
    }
    asio::io_context& ioc() { return ioc_; }
    Hub& hub() { return hub_; }
    const ServerConfig& cfg() const { return cfg_; }

  private:
    asio::io_context& ioc_;
    const ServerConfig& cfg_;
    Hub& hub_;
    ssl::context* tls_;
    tcp::acceptor acceptor_;
    std::map<Conn*, std::shared_ptr<Conn>> conns_;
    std::size_t partial_bytes_ = 0;
};

template <class Next>
class ConnImpl final : public Conn, public std::enable_shared_from_this<ConnImpl<Next>> {
  public:
    template <class... Args>
    ConnImpl(Server& server, tcp::socket socket, Args&... args)
        : server_(server),
          ws_(Gate::Init{std::move(socket), &muted_}, args...),
          timer_(server.ioc()) {}

    void begin() {
        auto self = this->shared_from_this();
        last_heard_ = Clock::now();
        hello_deadline_ = last_heard_ + server_.cfg().hello_timeout;
        watch();
        if constexpr (kTls) {
            ws_.next_layer().async_handshake(ssl::stream_base::server, [self](error_code ec) {
                if (ec) {
                    log_line("tls handshake failed: " + ec.message());
                    return self->finish();
                }
                self->accept_ws();
            });
        } else {
            accept_ws();
        }
    }

    void send_text(std::string text) override {
        Out o;
        o.text = true;
        o.str = std::move(text);
        enqueue(std::move(o));
    }
    void send_binary(std::shared_ptr<const Bytes> data) override {
        Out o;
        o.bin = std::move(data);
        enqueue(std::move(o));
    }

    void drop() override {
        if (done_) return;
        (void)hold_partial(0);  // what it held counts no more for the others
        error_code ec;
        beast::get_lowest_layer(ws_).close(ec);
        // The pending operations, if any, end with an error; without any (muted) this
        // is what ends the connection.
        asio::post(server_.ioc(), [self = this->shared_from_this()] { self->finish(); });
    }

    void close_ws() override {
        if (done_ || closing_) return;
        closing_ = true;
        queue_.clear();
        queued_ = 0;
        release_senders();
        if (!writing_) do_close();
    }

    void mute() override {
        muted_ = true;
        queue_.clear();
        queued_ = 0;
        release_senders();
    }

    bool congested() const override { return queued_ > hold_mark(); }

    void when_drained(std::function<void()> resume) override {
        if (done_ || !congested()) {
            asio::post(server_.ioc(), std::move(resume));
            return;
        }
        waiting_.push_back(std::move(resume));
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr bool kTls = !std::is_same_v<Next, Gate>;
    static constexpr std::size_t kReadStep = 128u << 10;

    // A client's senders are held back while more than a quarter of its queue cap waits
    // for it, and let go once it is down to an eighth.
    std::size_t hold_mark() const { return server_.cfg().queue_cap / 4; }
    std::size_t release_mark() const { return server_.cfg().queue_cap / 8; }

    void release_senders() {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& resume : waiting) asio::post(server_.ioc(), std::move(resume));
    }

    // Read again once the client this one's frames went to has drained.
    void resume() {
        if (!paused_ || done_) return;
        paused_ = false;
        last_heard_ = Clock::now();  // it was not listened to meanwhile
        read_next();
    }

    // Until its hello a client has the hello timeout; once welcomed it must be heard from
    // (a message, a ping) within the idle timeout. Checked again a little after the
    // welcome, and whenever the current limit may have passed.
    void watch() {
        const auto now = Clock::now();
        const bool greeted = attached_ && server_.hub().greeted(conn_);
        Clock::time_point next;
        if (!greeted) {
            if (now >= hello_deadline_) {
                log_line("conn " + std::to_string(conn_) + " no hello in time");
                return drop();
            }
            next = std::min(hello_deadline_, now + server_.cfg().idle_timeout);
        } else {
            if (paused_) last_heard_ = now;  // held back: not read, so not silent
            if (now - last_heard_ >= server_.cfg().idle_timeout) {
                log_line("conn " + std::to_string(conn_) + " silent too long, dropped");
                return drop();
            }
            next = last_heard_ + server_.cfg().idle_timeout;
        }
        // A reader that holds senders back must keep taking what waits for it.
        if (congested()) {
            if (now - progress_at_ >= server_.cfg().stall_timeout) {
                log_line("conn " + std::to_string(conn_) +
                         " too slow, stalled with queued=" + std::to_string(queued_) + ", dropped");
                return drop();
            }
            next = std::min(next, progress_at_ + server_.cfg().stall_timeout);
        }
        timer_.expires_at(next);
        timer_.async_wait([self = this->shared_from_this()](error_code ec) {
            if (ec || self->done_) return;
            self->watch();
        });
    }

    void accept_ws() {
        auto self = this->shared_from_this();
        prepare_accept(ws_, server_.cfg().hello_timeout);
        // Pings, pongs and closes are heard too; the callback runs inside a read, which
        // holds this connection.
        ws_.control_callback(
            [this](websocket::frame_type, beast::string_view) { last_heard_ = Clock::now(); });
        ws_.async_accept([self](error_code ec) {
            if (ec) {
                log_line("upgrade failed: " + ec.message());
                return self->finish();
            }
            self->conn_ = self->server_.hub().attach(self.get());
            self->attached_ = true;
            log_line(std::string("conn ") + std::to_string(self->conn_) +
                     (kTls ? " open tls" : " open"));
            self->read_next();
        });
    }

    // Reads in steps of at most 128 KiB; a message is handed on once complete.
    void read_next() {
        if (reading_ || done_) return;
        reading_ = true;
        ws_.async_read_some(buf_, kReadStep,
                            [self = this->shared_from_this()](error_code ec, std::size_t) {
                                self->reading_ = false;
                                if (ec) return self->finish();
                                if (self->done_) return;
                                self->last_heard_ = Clock::now();
                                const bool whole = self->ws_.is_message_done();
                                const std::size_t held = whole ? 0 : self->buf_.size();
                                const bool grew = held > self->partial_;
                                if (!self->hold_partial(held) && grew) {
                                    log_line("conn " + std::to_string(self->conn_) +
                                             " message over the relay's arrival limit, dropped");
                                    return self->drop();
                                }
                                if (whole) {
                                    Peer* to = self->deliver();
                                    if (to && to->congested()) return self->hold_back(*to);
                                }
                                self->read_next();
                            });
    }

    // Nothing more is read from this client until `to` has drained: what it sends waits
    // in its socket, and TCP holds it back.
    void hold_back(Peer& to) {
        paused_ = true;
        to.when_drained([weak = this->weak_from_this()] {
            if (auto self = weak.lock()) self->resume();
        });
    }

    // The member a frame went to, if any.
    Peer* deliver() {
        const std::size_t n = buf_.size();
        if (muted_) {
            buf_.consume(n);
            return nullptr;
        }
        auto d = buf_.data();
        auto* p = static_cast<const std::uint8_t*>(d.data());
        Peer* to = nullptr;
        if (ws_.got_text()) {
            std::string text(reinterpret_cast<const char*>(p), n);
            buf_.consume(n);
            server_.hub().on_text(conn_, text);
        } else {
            auto data = std::make_shared<Bytes>(p, p + n);
            buf_.consume(n);
            to = server_.hub().on_binary(conn_, std::move(data));
        }
        if (buf_.capacity() > kReadStep) buf_.shrink_to_fit();
        return to;
    }

    void enqueue(Out o) {
        if (done_ || muted_ || closing_ || !attached_) return;
        if (queue_.empty()) progress_at_ = Clock::now();
        const bool was_congested = congested();
        queued_ += o.size();
        // Holding senders back keeps the queue near its hold mark; only many senders at
        // once pass the cap.
        if (queued_ > server_.cfg().queue_cap) {
            log_line("conn " + std::to_string(conn_) +
                     " too slow, queued=" + std::to_string(queued_) + ", dropped");
            drop();
            return;
        }
        queue_.push_back(std::move(o));
        if (!was_congested && congested()) watch();  // the stall limit starts to count
        write_next();
    }

    void write_next() {
        if (writing_ || queue_.empty() || done_) return;
        writing_ = true;
        const Out& o = queue_.front();
        ws_.text(o.text);
        auto buffer = o.text ? asio::buffer(o.str) : asio::buffer(*o.bin);
        ws_.async_write(buffer, [self = this->shared_from_this()](error_code ec, std::size_t) {
            self->writing_ = false;
            if (ec) return self->finish();
            if (!self->queue_.empty()) {
                self->queued_ -= self->queue_.front().size();
                self->queue_.pop_front();
            }
            self->progress_at_ = Clock::now();
            if (self->queued_ <= self->release_mark()) self->release_senders();
            if (self->closing_) return self->do_close();
            self->write_next();
        });
    }

    void do_close() {
        ws_.async_close(websocket::close_code::normal,
                        [self = this->shared_from_this()](error_code) { self->finish(); });
    }

    bool hold_partial(std::size_t bytes) {
        const bool ok = server_.hold_partial(partial_, bytes);
        partial_ = bytes;
        return ok;
    }

    void finish() {
        if (done_) return;
        done_ = true;
        (void)hold_partial(0);
        error_code ec;
        timer_.cancel();
        beast::get_lowest_layer(ws_).close(ec);
        if (attached_) server_.hub().detach(conn_);
        queue_.clear();
        queued_ = 0;
        release_senders();
        server_.forget(this);  // may release the last reference but one: `self` holds us
    }

    Server& server_;
    bool muted_ = false;  // before ws_: its Gate points here
    websocket::stream<Next> ws_;
    asio::steady_timer timer_;
    beast::flat_buffer buf_;
    std::deque<Out> queue_;
    std::size_t queued_ = 0;
    ConnId conn_ = 0;
    Clock::time_point hello_deadline_, last_heard_;
    std::size_t partial_ = 0;  // bytes of the message still arriving
    // Since when the queue has been waiting without a write ending (the start of the
    // latest write, or of the queue's filling).
    Clock::time_point progress_at_;
    // Senders held back by this client, to be resumed when it drains.
    std::vector<std::function<void()>> waiting_;
    bool paused_ = false;  // held back by a congested client: not read
    bool attached_ = false, reading_ = false, writing_ = false;
    bool closing_ = false, done_ = false;
};

Status Server::listen() {
    error_code ec;
    auto addr = asio::ip::make_address(cfg_.listen_host, ec);
    if (ec || !addr.is_loopback()) return err("listen address must be a loopback address");
    tcp::endpoint ep(addr, cfg_.listen_port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return err("listen: " + ec.message());
    ::fcntl(acceptor_.native_handle(), F_SETFD, FD_CLOEXEC);
    return {};
}

void Server::accept_next() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            if (conns_.size() >= cfg_.max_clients) {
                log_line("too many clients, refused");
            } else {
                socket.set_option(tcp::no_delay(true), ec);
                std::shared_ptr<Conn> c;
                if (tls_) {
                    auto impl = std::make_shared<ConnImpl<ssl::stream<Gate>>>(
                        *this, std::move(socket), *tls_);
                    c = impl;
                    conns_[c.get()] = c;
                    impl->begin();
                } else {
                    auto impl = std::make_shared<ConnImpl<Gate>>(*this, std::move(socket));
                    c = impl;
                    conns_[c.get()] = c;
                    impl->begin();
                }
            }
        }
        accept_next();
    });
}

// Control lines on stdin, one reply line each on stdout.
class Control {
  public:
    Control(asio::io_context& ioc, Hub& hub, std::function<void()> on_eof)
        : in_(ioc, ::dup(STDIN_FILENO)), hub_(hub), on_eof_(std::move(on_eof)) {}

    void start() {
        asio::async_read_until(in_, asio::dynamic_buffer(buf_, kMaxLine), '\n',
                               [this](error_code ec, std::size_t n) {
                                   if (ec) return on_eof_();
                                   std::string line = buf_.substr(0, n - 1);
                                   buf_.erase(0, n);
                                   if (!line.empty() && line.back() == '\r') line.pop_back();
                                   std::string reply = hub_.control(line);
                                   std::fprintf(stdout, "%s\n", reply.c_str());
                                   std::fflush(stdout);
                                   start();
                               });
    }

  private:
    static constexpr std::size_t kMaxLine = 2u << 20;
    asio::posix::stream_descriptor in_;
    Hub& hub_;
    std::function<void()> on_eof_;
    std::string buf_;
};

}  // namespace

int run_server(const ServerConfig& cfg) {
    auto ids = Identities::open(cfg.state);
    if (!ids) {
        std::fprintf(stderr, "tavro-relay: %s\n", ids.error().c_str());
        return 1;
    }
    std::unique_ptr<ssl::context> tls;
    if (cfg.cert || cfg.key) {
        if (!cfg.cert || !cfg.key) {
            std::fprintf(stderr, "tavro-relay: --cert and --key go together\n");
            return 2;
        }
        tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
        error_code ec;
        tls->use_certificate_chain_file(cfg.cert->string(), ec);
        if (!ec) tls->use_private_key_file(cfg.key->string(), ssl::context::pem, ec);
        if (ec) {
            std::fprintf(stderr, "tavro-relay: certificate or key: %s\n", ec.message().c_str());
            return 1;
        }
    }

    asio::io_context ioc(1);
    Hub hub(std::move(*ids), cfg.hub);
    Server server(ioc, cfg, hub, tls.get());
    if (auto s = server.listen(); !s) {
        std::fprintf(stderr, "tavro-relay: %s\n", s.error().c_str());
        return 2;
    }
    auto shutdown = [&] {
        server.stop();
        ioc.stop();
    };
    asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](error_code, int) { shutdown(); });
    std::unique_ptr<Control> control;
    if (cfg.control) {
        control = std::make_unique<Control>(ioc, hub, shutdown);
        control->start();
    }
    server.accept_next();
    std::fprintf(stdout, "%s://localhost:%u/ws\n", tls ? "wss" : "ws", server.port());
    std::fflush(stdout);
    log_line(std::string("listening on ") + cfg.listen_host + " port " +
             std::to_string(server.port()));
    ioc.run();
    return 0;
}

}  // namespace tavro::relay
