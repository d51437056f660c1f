// tavro-netcli: one network thread without a user interface. Reads one command per line
// on standard input, writes one event per line on standard output (formats in
// cli_json.h); notes, injected input and the closing statistics go to standard error.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "common/crypto.h"
#include "core/thread_guard.h"
#include "net/net_client.h"
#include "net/synthetic_host.h"
#include "tools/netcli/canvas.h"
#include "tools/netcli/cli_json.h"
#include "tools/netcli/counting_link.h"

namespace {

constexpr const char* kUsage =
    "usage: tavro-netcli --home DIR --relay URL [--dump-frame PATH]\n"
    "                    [--host-screen synthetic|x11] [--screen WxH] [--ping-ms N]\n"
    "  --home         data directory (its store keeps the relay identity)\n"
    "  --relay        wss:// URL of the relay (ws:// only for loopback)\n"
    "  --dump-frame   as viewer, write the composed remote screen to this PNG\n"
    "  --host-screen  what a host session streams: a synthetic screen (default) or\n"
    "                 the X display of $DISPLAY with real input\n"
    "  --screen       size of the synthetic screen (default 640x360)\n"
    "  --ping-ms      keep-alive period (default 20000)\n";

// The whole text must be a number. from_chars reports overflow and rejects a sign for unsigned
// types, and the end pointer check refuses trailing text, so "20000" passes while "20ms" and "-5"
// do not.
bool parse_uint(std::string_view s, unsigned& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty();
}

// Splits at the first x: "640x360" gives 640 and 360, while "640x360x2" fails because "360x2" is
// not a number. Each side must be from 1 to 8192. The outputs may have been changed even when the
// result is false.
bool parse_size(std::string_view s, unsigned& w, unsigned& h) {
    auto x = s.find('x');
    return x != std::string_view::npos && parse_uint(s.substr(0, x), w) &&
           parse_uint(s.substr(x + 1), h) && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

void note(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavro;
    crypto_init();
    std::string home, relay, dump, screen = "synthetic";
    unsigned width = 640, height = 360, ping_ms = 20000;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Null when the option is the last argument. The value options below test v, so one
        // without its value falls through to the bad argument message.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Steps over the value just used; the loop's own increment then moves on to the next
        // option. It runs only once a value is accepted, so the error message names the option and
        // not its value.
        auto take = [&] { ++i; };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--home" && v) {
            home = v, take();
        } else if (a == "--relay" && v) {
            relay = v, take();
        } else if (a == "--dump-frame" && v) {
            dump = v, take();
        } else if (a == "--host-screen" && v &&
                   (std::string_view(v) == "synthetic" || std::string_view(v) == "x11")) {
            screen = v, take();
        } else if (a == "--screen" && v && parse_size(v, width, height)) {
            take();
        } else if (a == "--ping-ms" && v && parse_uint(v, ping_ms) && ping_ms >= 10) {
            take();
        } else {
            std::fprintf(stderr, "tavro-netcli: bad argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (home.empty() || relay.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    auto [ctx, crx] = make_channel<NetCmd>();
    auto [etx, erx] = make_net_event_channel();
    auto stats = std::make_shared<netcli::LinkStats>();
    NetConfig cfg;
    cfg.commands = std::move(crx);
    cfg.command_sender = ctx;
    cfg.events = std::move(etx);
    cfg.relay_url = relay;
    cfg.data_dir = home;
    cfg.ping_interval = std::chrono::milliseconds(ping_ms);
    cfg.connector = netcli::counting_connector(default_relay_connector(), stats);
    // Declared here rather than in the branch below so that it stays alive until after the network
    // thread has been joined.
    SyntheticHost synthetic;
    if (screen == "x11") {
        cfg.capture_factory = desktop_capture_factory();
        cfg.injector_factory = desktop_injector_factory();
        cfg.cursor_factory = desktop_cursor_factory();
    } else {
        synthetic.width = width;
        synthetic.height = height;
        // Captures nothing, so it has no lifetime to respect. It writes to standard error, which
        // keeps standard output purely one event per line.
        synthetic.input->on_item = [](const proto::RemoteInput& item, bool released) {
            note(std::string(released ? "released " : "injected ") + netcli::input_json(item));
        };
        cfg.capture_factory = synthetic.capture_factory();
        cfg.injector_factory = synthetic.injector_factory();
        cfg.cursor_factory = synthetic.cursor_factory();
    }
    std::thread net = start_net_thread(std::move(cfg));

    // Commands from standard input; its end (or a failure of the reader) is a shutdown.
    std::thread([tx = ctx]() {
        (void)run_guarded("netcli-input", [&] {
            std::string line;
            while (std::getline(std::cin, line)) {
                // Lines holding only blanks are skipped silently, including the lone carriage
                // return left by a CRLF line ending.
                if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                auto c = netcli::parse_command(line);
                if (!c) {
                    note("bad command: " + c.error());
                    // A bad line costs only itself; reading goes on with the next one.
                    continue;
                }
                // A failed send ends the reading, since later commands could not be delivered
                // either.
                if (!tx.send(std::move(c).value())) return;
            }
        });
        (void)tx.send(cmd::Shutdown{});
    }).detach();
    // Main gives up its own sender; the copies held by the reader and the network configuration
    // remain.
    ctx.reset();

    netcli::Canvas canvas;
    std::uint64_t frames = 0, tiles = 0;
    // Does nothing without a dump path or before the first picture has arrived, so it can be
    // called at any point. A write failure is reported but does not change the exit code.
    auto dump_png = [&] {
        if (dump.empty() || canvas.empty()) return;
        std::string error;
        if (!canvas.write_png(dump, error)) note("png: " + error);
    };
    // Runs until recv yields no event. Events are printed in the order received, and each is
    // printed before it is used here.
    while (auto e = erx.recv()) {
        std::fputs((netcli::event_json(*e) + "\n").c_str(), stdout);
        // Without the flush, events sent to a pipe could sit in the buffer and reach the reading
        // program late.
        std::fflush(stdout);
        if (auto* f = std::get_if<ev::FrameReady>(&*e)) {
            ++frames;
            tiles += f->frame.tiles.size();
            canvas.apply(f->frame);
        } else if (std::holds_alternative<ev::SessionEnded>(*e)) {
            // Each session's end writes to the same path, so a later session replaces the earlier
            // picture.
            dump_png();
        }
    }
    // Joining before the counters are read means the network thread can no longer change them.
    net.join();
    // Covers a run that stops without a SessionEnded event; otherwise it writes the latest canvas
    // once more.
    dump_png();
    // Read once so that the zero test and the division below use the same number. With 3 round
    // trips totalling 4500 microseconds the average printed is 1500; with none it is 0.
    const std::uint64_t rtts = stats->round_trips;
    note("stats {\"frames\":" + std::to_string(frames) + ",\"tiles\":" + std::to_string(tiles) +
         ",\"sent_messages\":" + std::to_string(stats->sent_messages) +
         ",\"sent_bytes\":" + std::to_string(stats->sent_bytes) +
         ",\"recv_messages\":" + std::to_string(stats->recv_messages) + ",\"recv_bytes\":" +
         std::to_string(stats->recv_bytes) + ",\"round_trips\":" + std::to_string(rtts) +
         ",\"round_trip_avg_us\":" + std::to_string(rtts ? stats->round_trip_us / rtts : 0) + "}");
    return 0;
}
