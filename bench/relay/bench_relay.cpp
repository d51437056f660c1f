// Round trip and forwarding throughput of binary messages through tavro-relay on
// loopback, over plain ws:// and over TLS.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "tools/relay/harness.h"
#include "tools/relay/identities.h"

namespace {

using namespace tavro;
using namespace tavro::relay;
using namespace std::chrono_literals;

// Times messages between two test clients through a relay process, and separately the issuing of
// identities into a state file, which needs no relay. session() starts the relay, opens both
// clients, pairs them and reads the session id that later frames are sent under. The result is
// kept for each transport, so process start, handshake and pairing stay outside the timed loops.
// Benchmarks on one transport share the connection, so each must read all it sends, or the next
// finds leftovers. The relay is declared first in the struct and so outlives its clients.
struct Pair {
    std::unique_ptr<RelayProcess> relay;
    std::optional<TestClient> a, b;
    std::uint32_t sid = 0;
};

// Empty until session() first needs TLS, then kept for the whole run, because the relay's
// arguments and SSL_CERT_FILE name its files.
std::optional<TlsMaterial>& tls_material() {
    static std::optional<TlsMaterial> m;
    return m;
}

// One relay and one relay session per transport, made on first use.
Pair* session(bool tls, benchmark::State& state) {
    static std::unique_ptr<Pair> pairs[2];
    auto& p = pairs[tls ? 1 : 0];
    if (p) return p.get();
    std::vector<std::string> args;
    if (tls) {
        // Already filled if an earlier attempt made it and then failed at a later step.
        if (!tls_material()) {
            auto m = TlsMaterial::make();
            if (!m) {
                state.SkipWithError(m.error().c_str());
                return nullptr;
            }
            tls_material().emplace(std::move(*m));
            ::setenv("SSL_CERT_FILE", tls_material()->ca.c_str(), 1);
        }
        args = {"--cert", tls_material()->cert.string(), "--key", tls_material()->key.string()};
    }
    // Built apart and moved into the static slot only when every step has worked. A failure leaves
    // the slot null, so the next call starts over instead of getting half a pair.
    auto fresh = std::make_unique<Pair>();
    auto relay = RelayProcess::start(TAVRO_RELAY_BIN, args);
    if (!relay) {
        state.SkipWithError(relay.error().c_str());
        return nullptr;
    }
    fresh->relay = std::move(*relay);
    auto a = TestClient::open(fresh->relay->url());
    auto b = TestClient::open(fresh->relay->url());
    if (!a || !b) {
        state.SkipWithError("hello failed");
        return nullptr;
    }
    fresh->a.emplace(std::move(*a));
    fresh->b.emplace(std::move(*b));
    if (!fresh->a->send_text(R"({"t":"connect","to":")" + fresh->b->id() + "\"}")) {
        state.SkipWithError("connect failed");
        return nullptr;
    }
    // Both notices are read here, b's too: receive_frame() takes the next message whatever it is
    // and would fail on a leftover text.
    auto paired = fresh->a->next_text();
    auto incoming = fresh->b->next_text();
    auto at = paired ? paired->find("\"sid\":") : std::string::npos;
    if (!incoming || at == std::string::npos) {
        state.SkipWithError("pairing failed");
        return nullptr;
    }
    // The searched key with its quotes and colon is 6 characters long. stoul stops at the first
    // character that is not a digit, so "sid":42, gives 42.
    fresh->sid = static_cast<std::uint32_t>(std::stoul(paired->substr(at + 6)));
    p = std::move(fresh);
    return p.get();
}

// False on a timeout as well as on a message that is not binary; the content is not compared.
bool receive_frame(TestClient& c) {
    auto m = c.next(10s);
    return m && std::holds_alternative<net::WsBinary>(*m);
}

// One message from a to b and back; range(0) is the payload size, range(1) TLS.
void BM_RelayRoundTrip(benchmark::State& state) {
    Pair* p = session(state.range(1) != 0, state);
    if (!p) return;
    Bytes payload(static_cast<std::size_t>(state.range(0)), 0xa5);
    for (auto _ : state) {
        if (!p->a->send_frame(p->sid, payload) || !receive_frame(*p->b) ||
            !p->b->send_frame(p->sid, payload) || !receive_frame(*p->a)) {
            state.SkipWithError("round trip failed");
            return;
        }
    }
    // Twice the payload, as it crosses the relay once in each direction.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RelayRoundTrip)
    ->ArgsProduct({{64, (1 << 20) - 4}, {0, 1}})
    ->ArgNames({"bytes", "tls"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A window of four 1 MiB messages in flight from a to b.
void BM_RelayForwardThroughput(benchmark::State& state) {
    Pair* p = session(state.range(0) != 0, state);
    if (!p) return;
    // One thread drives both ends, and nothing reads from b while a is sending. The window
    // therefore has to fit into what the relay and the sockets can hold, or a send could wait for
    // a read that comes later.
    constexpr int kWindow = 4;
    Bytes payload((1 << 20) - 4, 0x3c);
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i) {
            if (!p->a->send_frame(p->sid, payload)) {
                state.SkipWithError("send failed");
                return;
            }
        }
        for (int i = 0; i < kWindow; ++i) {
            if (!receive_frame(*p->b)) {
                state.SkipWithError("receive failed");
                return;
            }
        }
    }
    // Counts full messages of 1 MiB, four bytes more than each payload: 4 * 1,048,576 = 4,194,304
    // bytes a pass.
    state.SetBytesProcessed(state.iterations() * kWindow * (1 << 20));
    state.SetItemsProcessed(state.iterations() * kWindow);
}
BENCHMARK(BM_RelayForwardThroughput)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("tls")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One new identity kept in a state file that already holds range(0) of them: an append
// and a sync each, whatever the size of the file.
void BM_IssueIdentityWithState(benchmark::State& state) {
    // Declared before ids, so the directory is removed only after the state file's owner is gone.
    auto dir = TempDir::make("tavro-relay-bench-");
    if (!dir) {
        state.SkipWithError(dir.error().c_str());
        return;
    }
    auto ids = Identities::open(dir->path() / "state");
    if (!ids) {
        state.SkipWithError(ids.error().c_str());
        return;
    }
    std::string error;
    for (std::int64_t i = 0; i < state.range(0); ++i) (void)ids->issue(&error);
    for (auto _ : state) {
        // Either sign counts as failure: no identity returned, or one returned with an error text
        // set.
        if (!ids->issue(&error) || !error.empty()) {
            state.SkipWithError("issue failed");
            return;
        }
    }
}
// The fixed iteration count bounds the growth during the run: the file gains at most 200
// identities, so the case of 0 stays small beside that of 10000.
BENCHMARK(BM_IssueIdentityWithState)
    ->Arg(0)
    ->Arg(10000)
    ->ArgName("held")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
