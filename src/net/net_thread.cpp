#include <pthread.h>

#include "net/net_client.h"

namespace tavro {

NetClient make_net_client(NetConfig cfg) {
    NetClient c;
    c.commands = std::move(cfg.commands);
    c.command_sender = std::move(cfg.command_sender);
    c.events = std::move(cfg.events);
    c.relay_url = std::move(cfg.relay_url);
    c.data_dir = std::move(cfg.data_dir);
    c.backoff_initial = cfg.backoff_initial;
    c.backoff_max = cfg.backoff_max;
    c.ping_interval = cfg.ping_interval;
    c.capture_factory = std::move(cfg.capture_factory);
    c.injector_factory = std::move(cfg.injector_factory);
    c.cursor_factory = std::move(cfg.cursor_factory);
    c.wake = std::move(cfg.wake);
    c.connector = cfg.connector ? std::move(cfg.connector) : default_relay_connector();
    c.clock = cfg.clock ? cfg.clock : &system_clock_source();
    c.jitter = std::move(cfg.jitter);
    c.hello_timeout = cfg.hello_timeout;
    c.offline_poll = cfg.offline_poll;
    return c;
}

void net_thread_main(NetConfig cfg) {
    relay_client_run(make_net_client(std::move(cfg)));
}

void net_thread_entry(NetConfig cfg) {
    pthread_setname_np(pthread_self(), "tavro-net");
    net_thread_main(std::move(cfg));
}

std::thread start_net_thread(NetConfig cfg) {
    return std::thread([cfg = std::move(cfg)]() mutable { net_thread_entry(std::move(cfg)); });
}

void emit_net_event(NetClient& c, NetEvent event) {
    if (c.events.send(std::move(event))) {
        wake_ui(c.wake);
    } else {
        c.quit = true;
    }
}

}  // namespace tavro
