// tavro-chat-flooder: a peer that sends chat as fast as its network thread takes it, for
// chat_flood.sh. It is one network thread with synthetic host services, as tavro-netcli
// is, either calling a host (--connect) or being called (--host); once the session is
// open it sends one line ("warm-up"), and 2 s later numbered lines of --line-bytes bytes
// ("<n> " then filler, from 0) for --flood seconds, keeping only a few queued ahead of its
// thread, so it goes as fast as the relay and the other end let it. Without --flood it only counts
// what it receives (a sink, to see how fast a peer can send at all).
//
// Lines on standard output: "online ID", "started SID", "flooding", "sent N" and
// "received N" each second while they grow, "flood over", "ended CODE", and at the end
// "done sent=N received=N". It ends
// when standard input closes or says "quit".
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/crypto.h"
#include "net/net_client.h"
#include "net/synthetic_host.h"

namespace {

using namespace tavro;
using Steady = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: tavro-chat-flooder --home DIR --relay URL (--host PASSWORD | --connect ID PASSWORD)\n"
    "                          [--flood SECONDS] [--line-bytes N]\n";

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

bool parse_uint(std::string_view s, unsigned& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty();
}

std::string numbered_line(std::uint64_t n, std::size_t bytes) {
    std::string s = std::to_string(n) + " ";
    if (s.size() < bytes) s.resize(bytes, 'x');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    crypto_init();
    std::string home, relay, host_password, connect_id, connect_password;
    unsigned flood_seconds = 0, line_bytes = 4096;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto has = [&](int n) { return i + n < argc; };
        if (a == "--home" && has(1)) {
            home = argv[++i];
        } else if (a == "--relay" && has(1)) {
            relay = argv[++i];
        } else if (a == "--host" && has(1)) {
            host_password = argv[++i];
        } else if (a == "--connect" && has(2)) {
            connect_id = argv[++i];
            connect_password = argv[++i];
        } else if (a == "--flood" && has(1) && parse_uint(argv[i + 1], flood_seconds)) {
            ++i;
        } else if (a == "--line-bytes" && has(1) && parse_uint(argv[i + 1], line_bytes) &&
                   line_bytes >= 8 && line_bytes <= 4096) {
            ++i;
        } else {
            std::fprintf(stderr, "tavro-chat-flooder: bad argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (home.empty() || relay.empty() || host_password.empty() == connect_id.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    auto [ctx, crx] = make_channel<NetCmd>();
    auto [etx, erx] = make_channel<NetEvent>();
    NetConfig cfg;
    cfg.commands = std::move(crx);
    cfg.command_sender = ctx;
    cfg.events = std::move(etx);
    cfg.relay_url = relay;
    cfg.data_dir = home;
    SyntheticHost synthetic;
    cfg.capture_factory = synthetic.capture_factory();
    cfg.injector_factory = synthetic.injector_factory();
    cfg.cursor_factory = synthetic.cursor_factory();
    std::thread net = start_net_thread(std::move(cfg));

    std::atomic<bool> quit{false};
    std::thread([&quit] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
        quit = true;
    }).detach();

    // Plain values and flags rather than optionals: GCC takes optionals of these for
    // maybe-uninitialised in this loop.
    constexpr auto kNever = Steady::time_point::max();
    std::uint32_t sid = 0;
    bool in_session = false;
    Steady::time_point flood_start = kNever, flood_end = kNever;
    std::uint64_t sent = 0, received = 0, said_sent = 0, said_received = 0;
    auto last_report = Steady::now();
    while (!quit) {
        // Events first, without waiting while flooding.
        const auto wait =
            flood_end != kNever ? std::chrono::milliseconds(0) : std::chrono::milliseconds(5);
        for (auto e = erx.recv_timeout(wait); e; e = erx.try_recv()) {
            if (auto* r = std::get_if<ev::Relay>(&*e)) {
                if (r->status.state != RelayState::Online) continue;
                say("online " + r->status.text);
                if (!host_password.empty()) (void)ctx.send(cmd::SetPassword{host_password});
                if (!connect_id.empty() && !in_session)
                    (void)ctx.send(cmd::Connect{connect_id, connect_password, "Flooder", true});
            } else if (auto* s = std::get_if<ev::SessionStarted>(&*e)) {
                sid = s->sid;
                in_session = true;
                say("started " + std::to_string(s->sid));
                if (flood_seconds > 0) {
                    // One line first, and the flood 2 s later: what a first line costs the
                    // other end once (its notices' fonts, say) is not part of the flood.
                    (void)ctx.send(cmd::Chat{"warm-up", sid});
                    flood_start = Steady::now() + std::chrono::seconds(2);
                }
            } else if (std::holds_alternative<ev::ChatReceived>(*e)) {
                ++received;
            } else if (auto* end = std::get_if<ev::SessionEnded>(&*e)) {
                say("ended " + std::to_string(static_cast<int>(end->code)));
                in_session = false;
                flood_start = kNever;
                flood_end = kNever;
            } else if (auto* f = std::get_if<ev::ConnectFailed>(&*e)) {
                say("failed " + std::to_string(static_cast<int>(f->code)));
            }
        }
        if (in_session && Steady::now() >= flood_start) {
            flood_start = kNever;
            flood_end = Steady::now() + std::chrono::seconds(flood_seconds);
            say("flooding");
        }
        if (flood_end != kNever && Steady::now() >= flood_end) {
            flood_end = kNever;
            say("flood over");
        }
        if (flood_end != kNever && in_session) {
            // A few ahead of the thread: as fast as it takes them, and no faster.
            for (int i = 0; i < 64 && ctx.backlog().count < 32; ++i)
                if (ctx.send(cmd::Chat{numbered_line(sent, line_bytes), sid})) ++sent;
            if (ctx.backlog().count >= 32)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (Steady::now() - last_report >= std::chrono::seconds(1)) {
            last_report = Steady::now();
            const std::uint64_t queued = ctx.backlog().count;
            if (sent != said_sent) say("sent " + std::to_string(sent - queued));
            if (received != said_received) say("received " + std::to_string(received));
            said_sent = sent;
            said_received = received;
        }
    }
    (void)ctx.send(cmd::Shutdown{});
    ctx.reset();
    while (erx.recv()) {
    }
    net.join();
    say("done sent=" + std::to_string(sent) + " received=" + std::to_string(received));
    return 0;
}
