#include <pthread.h>

#include "core/thread_guard.h"
#include "net/net_client.h"

namespace tavro {

NetClient make_net_client(NetConfig cfg) {
    NetClient c;
    static_cast<NetConfig&>(c) = std::move(cfg);
    if (!c.connector) c.connector = default_relay_connector();
    if (!c.clock) c.clock = &system_clock_source();
    // Every command, from any thread, ends the loop's wait on the relay socket.
    if (c.commands) c.commands.set_notify([slot = c.net_wake] { wake_ui(slot); });
    return c;
}

void net_thread_main(NetConfig cfg) {
    NetClient c = make_net_client(std::move(cfg));
    if (run_guarded("tavro-net", [&] { relay_client_run(c); })) return;
    // The thread ends as if the relay were lost for good: every session ends, the host
    // threads are joined and the GUI hears that the relay is offline.
    if (run_guarded("tavro-net", [&] { abandon_net_client(c, "internal error"); })) return;
    // Not a structured binding: clang 14 cannot capture one in the lambda.
    for (auto& entry : c.host_streams) {
        HostStream& stream = entry.second;
        (void)run_guarded("tavro-net", [&] { stop_host_stream(stream); });
    }
}

void net_thread_entry(NetConfig cfg) {
    pthread_setname_np(pthread_self(), "tavro-net");
    net_thread_main(std::move(cfg));
}

std::thread start_net_thread(NetConfig cfg) {
    return std::thread([cfg = std::move(cfg)]() mutable { net_thread_entry(std::move(cfg)); });
}

void emit_net_event(NetClient& c, NetEvent event) {
    // A burst wakes the GUI once: a flood of wake-ups would fill the window system's own
    // event queue, the one the user's clicks come through.
    if (auto ahead = c.events.push(std::move(event))) {
        if (*ahead == 0) wake_ui(c.wake);
    } else {
        c.quit = true;
    }
}

bool gui_behind(NetClient& c) {
    const Backlog b = c.events.backlog();
    const EventBound& limit = c.event_bound;
    if (c.reading_held)
        c.reading_held = b.count > limit.events / 2 || b.weight > limit.bytes / 2;
    else
        c.reading_held = b.count > limit.events || b.weight > limit.bytes;
    return c.reading_held;
}

}  // namespace tavro
