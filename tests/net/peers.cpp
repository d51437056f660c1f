/*
 * Brings up the host and viewer threads on one relay and opens a session between them, waiting for
 * an event at each step so that a test starts from a known state.
 */
#include "tests/net/peers.h"

namespace tavro::testing {

bool Peer::start(TestRelay& relay) {
    NetConfig cfg;
    cfg.relay_url = relay.url();
    cfg.data_dir = home.path();
    cfg.connector = relay.connector();
    // Passed by address: `net` is declared after `clock` in Peer, so the thread is joined before
    // the clock goes away.
    cfg.clock = offset_clock ? &clock : nullptr;
    cfg.backoff_initial = std::chrono::milliseconds(50);
    cfg.backoff_max = std::chrono::milliseconds(200);
    cfg.ping_interval = ping;
    cfg.event_bound = bound;
    cfg.capture_factory = host_services.capture_factory();
    cfg.injector_factory = host_services.injector_factory();
    cfg.cursor_factory = host_services.cursor_factory();
    net = std::make_unique<NetRunner>(std::move(cfg));
    auto on = net->wait<ev::Relay>(online);
    if (!on) return false;
    id = on->status.text;
    return true;
}

bool Peer::set_password(const std::string& text) {
    net->send(cmd::SetPassword{text});
    net->send(cmd::Presence{{}});
    return net->wait<ev::Presence>().has_value();
}

bool Peers::start() {
    // A null relay fails here, before either peer starts.
    return relay && host.start(*relay) && viewer.start(*relay);
}

std::optional<std::uint32_t> Peers::open_password_session(const std::string& password,
                                                          bool want_control) {
    // The host's password is fixed; `password` is just what the viewer offers. If no session
    // starts, both waits below run out, 10 s each.
    if (!host.set_password("123-456")) return std::nullopt;
    viewer.net->send(cmd::Connect{host.id, password, "Viewer", want_control});
    auto v = viewer.net->wait<ev::SessionStarted>();
    auto h = host.net->wait<ev::SessionStarted>();
    if (!v || !h || v->sid != h->sid) return std::nullopt;
    return v->sid;
}

}  // namespace tavro::testing
