/*
 * Makes and uses the link to the relay, and keeps the identity the relay hands out in the
 * key-value store. relay_connect sends the stored token in a hello, waits for the welcome, saves a
 * new token and then moves the finished link into the NetClient. The send and receive helpers work
 * on such a link. A failed send shows up in last_error, while a failed receive is returned to the
 * caller.
 */
#include <string_view>
#include <variant>

#include "net/net_client.h"
#include "store/kv.h"
#include "store/store.h"

namespace tavro {

namespace {

std::string without_prefix(std::string text, std::string_view prefix) {
    if (std::string_view(text).substr(0, prefix.size()) == prefix) text.erase(0, prefix.size());
    return text;
}

}  // namespace

std::string_view fmt_relay_error_code(proto::RelayErrorCode code) {
    return proto::variant_name(code);
}

// An absent or unreadable entry, an empty token and an invalid id all give nullopt, so
// relay_connect then says hello without a stored token.
std::optional<Identity> load_identity(const std::filesystem::path& data_dir) {
    auto store = store_open(data_dir);
    auto raw = kv_read(*store, kIdentityKey);
    if (!raw) return std::nullopt;
    auto parsed = identity_from_json(
        std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
    if (!parsed) return std::nullopt;
    if (parsed->token.empty() || !proto::is_valid_id(parsed->id)) return std::nullopt;
    return std::move(parsed).value();
}

// Returns the error text, or nullopt on success. The failing flag is read after the flush so that
// it can tell about this write too.
std::optional<std::string> save_identity(const Identity& identity,
                                         const std::filesystem::path& data_dir) {
    auto store = store_open(data_dir);
    std::string text = identity_to_json(identity);
    if (text.empty()) return std::string("identity serialize");
    kv_cache_set(*store, kIdentityKey, text);
    store_flush(*store);
    if (store->failing->load()) return std::string("identity store write failed");
    return std::nullopt;
}

void clear_identity(const std::filesystem::path& data_dir) {
    auto store = store_open(data_dir);
    store_kv_delete(*store, kIdentityKey);
    store_flush(*store);
}

void set_read_timeout(RelayLink& link) {
    link.ws->set_read_timeout(net::kWsOnlineReadWait);
}

net::RecvOutcome relay_recv(RelayLink& link) {
    if (!link.ws) return net::RecvFailed{"closed"};
    return link.ws->recv();
}

net::RecvOutcome relay_recv_until(RelayLink& link, std::chrono::steady_clock::time_point deadline) {
    if (!link.ws) return net::RecvFailed{"closed"};
    return link.ws->recv_until(deadline);
}

void relay_wait_until(RelayLink& link, std::chrono::steady_clock::time_point deadline) {
    if (link.ws) link.ws->wait_until(deadline);
}

// Returns nothing: a failed write lands in last_error, which ends the connected loop at its next
// check. The prefix is stripped first so that it isn't doubled, as in "write: write: reset".
void relay_send(NetClient& c, net::WsMessage message) {
    if (!c.link || !c.link->ws) return;
    Status st = c.link->ws->send(std::move(message));
    if (!st) c.last_error = "write: " + without_prefix(st.error(), "write: ");
}

// Until the welcome is accepted only the local link is used, so a failure return drops it and
// leaves c.link as it was.
std::optional<ConnectFailure> relay_connect(NetClient& c) {
    const std::string url = c.relay_url;
    auto made = c.connector(url);
    if (!made) return ConnectFailure{made.error(), false};
    RelayLink link{std::move(made).value()};

    proto::client::Hello hello;
    if (auto id = load_identity(c.data_dir)) hello.token = id->token;
    // The reply's deadline counts from the hello going out.
    const MonoTime deadline = c.now() + c.hello_timeout;
    Status sent = link.ws->send(net::WsText{proto::client_msg_to_json(hello)});
    if (!sent) return ConnectFailure{"hello: " + without_prefix(sent.error(), "write: "), false};

    for (;;) {
        // Looked at between receives, so traffic that is no answer, such as pings, does not extend
        // the wait.
        if (c.now() > deadline) return ConnectFailure{"hello timeout", false};
        auto got = relay_recv(link);
        if (std::holds_alternative<net::RecvNothing>(got)) continue;
        if (auto* f = std::get_if<net::RecvFailed>(&got)) return ConnectFailure{f->text, false};
        auto& msg = std::get<net::RecvMessage>(got).message;
        if (std::holds_alternative<net::WsClose>(msg))
            return ConnectFailure{"closed during hello", false};
        auto* text = std::get_if<net::WsText>(&msg);
        if (!text) continue;  // binary, ping, pong: the link answers pings itself
        auto parsed = proto::parse_server_msg(text->text);
        if (!parsed) return ConnectFailure{"bad server message", false};
        if (auto* e = std::get_if<proto::server::Error>(&*parsed)) {
            // The stored token is dropped so that the quick retry goes out without it instead of
            // being refused for the same reason.
            if (e->code == proto::RelayErrorCode::BadToken) {
                clear_identity(c.data_dir);
                return ConnectFailure{"bad_token", true};
            }
            if (e->code == proto::RelayErrorCode::RateLimited)
                return ConnectFailure{"rate_limited", false};
            return ConnectFailure{"relay error: " + std::string(fmt_relay_error_code(e->code)),
                                  false};
        }
        auto* welcome = std::get_if<proto::server::Welcome>(&*parsed);
        if (!welcome) return ConnectFailure{"unexpected hello reply", false};
        if (!proto::is_valid_id(welcome->id)) return ConnectFailure{"invalid id from relay", false};
        // A failed save does not fail the connection. A welcome without a token leaves the stored
        // identity alone.
        if (welcome->token) (void)save_identity(Identity{welcome->id, *welcome->token}, c.data_dir);
        c.own_id = welcome->id;
        set_read_timeout(link);
        c.link.reset();
        c.link = std::move(link);
        // The waker is taken from the link in its final place. last_error is emptied next, or the
        // first connected pass would leave at once.
        c.net_wake.set(c.link->ws->waker());
        c.last_error.reset();
        emit_net_event(c, ev::Relay{RelayStatus{RelayState::Online, c.own_id}});
        return std::nullopt;
    }
}

}  // namespace tavro
