// Frames per second and latency from the host's HostFrame to the viewer's FrameReady, for
// a synthetic 1920 x 1080 screen streamed by two network threads through tavro-relay.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "net/net_client.h"
#include "net/synthetic_host.h"
#include "tools/relay/harness.h"

namespace tavro {
namespace {

using Steady = std::chrono::steady_clock;

// Runs a host and a viewer in one process, each a Side with its own network thread, channels and
// temporary data directory, joined by a relay process. On the host, captured frames pass through a
// forwarder thread that notes the time of each sequence number in posted. BM_Stream1080p brings
// the host online, sets its password, connects the viewer and then looks up each frame the viewer
// receives in that map. The map is shared between threads and is touched only under mu.
struct Home {
    std::filesystem::path path;
    Home() {
        std::string t = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~Home() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// One network thread. The host's capture thread posts through a forwarder that notes
// when each frame left it.
struct Side {
    // Declared first and so destroyed last: the directory goes only after the members that may use
    // it.
    Home home;
    SyntheticHost synthetic;
    Sender<NetCmd> gui;
    Receiver<NetEvent> events;
    std::thread net, forwarder;
    // Guards posted, which the forwarder fills while the benchmark thread reads and prunes it.
    std::mutex mu;
    std::map<std::uint32_t, Steady::time_point> posted;  // frame seq -> HostFrame time

    Side(const std::string& url, bool host, bool full_motion) {
        synthetic.width = 1920;
        synthetic.height = 1080;
        synthetic.full_motion = full_motion;
        auto [tx, rx] = make_channel<NetCmd>();
        auto [etx, erx] = make_channel<NetEvent>();
        auto [ftx, frx] = make_channel<NetCmd>();
        NetConfig cfg;
        cfg.commands = std::move(rx);
        // The host's capture commands take the detour through the forwarder, while a viewer's
        // sender leads straight to its own command channel.
        cfg.command_sender = host ? ftx : tx;
        cfg.events = std::move(etx);
        cfg.relay_url = url;
        cfg.data_dir = home.path;
        cfg.capture_factory = synthetic.capture_factory();
        cfg.injector_factory = synthetic.injector_factory();
        cfg.cursor_factory = synthetic.cursor_factory();
        gui = tx;
        events = std::move(erx);
        forwarder = std::thread([this, in = std::move(frx), out = tx]() mutable {
            while (auto c = in.recv()) {
                if (auto* f = std::get_if<cmd::HostFrame>(&*c))
                    if (auto* fr = std::get_if<proto::peer::Frame>(&f->msg)) {
                        // The stamp is stored before the command is sent on, so the entry exists
                        // by the time the frame can reach the viewer, and waiting in the command
                        // channel counts as latency.
                        std::lock_guard lk(mu);
                        posted[fr->seq] = Steady::now();
                    }
                if (!out.send(std::move(*c))) return;
            }
        });
        // The forwarder's loop ends once no sender is left. On a viewer this was the last one, so
        // the thread finishes at once; on the host the copy in cfg keeps it running.
        ftx.reset();
        net = start_net_thread(std::move(cfg));
    }
    // The order matters: the network thread is told to stop and joined first, which lets go of its
    // ends of the channels, and only then can the forwarder run out of input and be joined.
    ~Side() {
        (void)gui.send(cmd::Shutdown{});
        gui.reset();
        net.join();
        forwarder.join();
    }
    // Waits for the next event of type E and throws away the others it meets, so callers must ask
    // in the order the events arrive. The deadline covers the whole wait and is not renewed by
    // unrelated events. An empty result means a timeout or a closed channel.
    template <class E>
    std::optional<E> next(std::chrono::seconds timeout = std::chrono::seconds(10)) {
        const auto deadline = Steady::now() + timeout;
        while (auto e = events.recv_until(deadline))
            if (auto* x = std::get_if<E>(&*e)) return std::move(*x);
        return std::nullopt;
    }
};

void BM_Stream1080p(benchmark::State& state) {
    // tavro-relay over TLS on loopback, trusted through a CA made for this run.
    auto tls = relay::TlsMaterial::make();
    if (!tls) {
        state.SkipWithError(tls.error().c_str());
        return;
    }
    ::setenv("SSL_CERT_FILE", tls->ca.c_str(), 1);
    auto proc = relay::RelayProcess::start(
        TAVRO_RELAY_BIN, {"--cert", tls->cert.string(), "--key", tls->key.string()});
    if (!proc) {
        state.SkipWithError(proc.error().c_str());
        return;
    }
    const bool full_motion = state.range(0) != 0;
    // Declared after proc, so both sides shut down while the relay is still running.
    Side host((*proc)->url(), true, full_motion), viewer((*proc)->url(), false, false);
    // Earlier relay states are passed over until the host is online; the text of that status is
    // the address the viewer connects to.
    auto hid = host.next<ev::Relay>();
    while (hid && hid->status.state != RelayState::Online) hid = host.next<ev::Relay>();
    if (!hid || !viewer.next<ev::Relay>()) {
        state.SkipWithError("not online");
        return;
    }
    (void)host.gui.send(cmd::SetPassword{"123-456"});
    (void)viewer.gui.send(cmd::Connect{hid->status.text, "123456", "bench", false});
    if (!viewer.next<ev::SessionStarted>()) {
        state.SkipWithError("no session");
        return;
    }
    std::vector<double> latency_ms;
    std::uint64_t bytes = 0;
    const auto t0 = Steady::now();
    for (auto _ : state) {
        // An iteration lasts from one arriving frame to the next, so its time is the frame
        // interval; latency is gathered separately below.
        auto f = viewer.next<ev::FrameReady>();
        if (!f) {
            state.SkipWithError("no frame");
            return;
        }
        // Read before the byte count and the lock, so neither adds to the latency.
        const auto now = Steady::now();
        for (auto& t : f->frame.tiles) bytes += t.rgba.size();
        std::lock_guard lk(host.mu);
        if (auto it = host.posted.find(f->frame.seq); it != host.posted.end()) {
            latency_ms.push_back(
                std::chrono::duration<double, std::milli>(now - it->second).count());
            // Drops this entry and the older ones, since a skipped frame will not be looked up
            // again: when 7 follows 4, the entries 5, 6 and 7 go.
            host.posted.erase(host.posted.begin(), std::next(it));
        }
    }
    const double secs = std::chrono::duration<double>(Steady::now() - t0).count();
    std::sort(latency_ms.begin(), latency_ms.end());
    // Takes the sample at the rounded-down rank: with 120 samples p95 is index 113 (0.95 * 119 =
    // 113.05). Needs the sorted vector, and gives 0 when no frame was matched.
    auto pct = [&](double p) {
        return latency_ms.empty() ? 0.0 : latency_ms[std::size_t(p * (latency_ms.size() - 1))];
    };
    state.counters["fps"] = double(state.iterations()) / secs;
    state.counters["latency_ms_p50"] = pct(0.5);
    state.counters["latency_ms_p95"] = pct(0.95);
    state.counters["decoded_MBps"] = double(bytes) / secs / 1e6;
}
// Argument 0: a small square moves (a few tiles a frame); 1: every tile changes every frame.
BENCHMARK(BM_Stream1080p)
    ->ArgName("full_motion")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(120)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavro

BENCHMARK_MAIN();
