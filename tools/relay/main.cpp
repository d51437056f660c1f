// tavro-relay: a loopback relay for tests and benchmarks.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/crypto.h"
#include "tools/relay/server.h"

namespace {

constexpr const char* kUsage =
    "usage: tavro-relay [--listen HOST:PORT] [--cert FILE --key FILE] [--state FILE]\n"
    "                   [--control] [--queue-cap BYTES] [--max-clients N] [--verbose]\n"
    "                   [--idle-timeout MS] [--stall-timeout MS] [--partial-cap BYTES]\n"
    "                   [--new-ids-per-window N]\n"
    "  --listen     loopback address and port (default 127.0.0.1:0, an ephemeral port)\n"
    "  --cert/--key serve wss:// with this PEM certificate chain and key\n"
    "  --state      keep issued identities in FILE across restarts\n"
    "  --control    read control lines on stdin, answer each on stdout\n"
    "  --queue-cap          bytes queued to one client before it is dropped (default 8 MiB);\n"
    "                       past a quarter of it its senders are held back\n"
    "  --idle-timeout       drop a welcomed client silent this long (default 60000)\n"
    "  --stall-timeout      drop a client holding senders back that takes nothing this\n"
    "                       long (default 10000)\n"
    "  --partial-cap        bytes of messages still arriving, all clients together\n"
    "  --new-ids-per-window hellos without a token per 10 s (default 20)\n"
    "Prints its URL on the first line of stdout once it accepts clients.\n";

// The whole text must be a number: "12x" stops early at the x and is refused, and so are an empty
// text, a sign and a value too large for the type. `out` may already have been changed when this
// returns false, so callers give up then.
bool parse_size(std::string_view s, std::size_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty();
}

// HOST:PORT with HOST an IPv4 address or a bracketed IPv6 address.
bool parse_listen(std::string_view s, tavro::relay::ServerConfig& cfg) {
    // The last colon splits the text, since an IPv6 host has colons of its own: "[::1]:8080" gives
    // host "::1" and port 8080. Whether the host is a loopback address is checked later, in
    // `Server::listen`.
    std::size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view host = s.substr(0, colon), port = s.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Read into a wider type than the port needs, so that 70000 is seen as out of range instead of
    // wrapping round.
    unsigned v = 0;
    auto r = std::from_chars(port.data(), port.data() + port.size(), v);
    if (r.ec != std::errc{} || r.ptr != port.data() + port.size() || port.empty() || v > 65535)
        return false;
    cfg.listen_host = std::string(host);
    cfg.listen_port = static_cast<unsigned short>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes ahead of `run_server`, where tokens are hashed and random bytes drawn.
    tavro::crypto_init();
    tavro::relay::ServerConfig cfg;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Steps `i` on only when another argument exists. Each `&&` below calls it after the name
        // has matched, so an option at the very end fails its branch, consumes nothing and falls
        // through to the last `else`, which names it.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--control") {
            cfg.control = true;
        } else if (a == "--verbose") {
            cfg.hub.verbose = true;
        } else if (a == "--listen" && (v = value())) {
            if (!parse_listen(v, cfg)) {
                std::fprintf(stderr, "tavro-relay: bad --listen value\n");
                return 2;
            }
        } else if (a == "--cert" && (v = value())) {
            // That a certificate and a key come together is checked in `run_server`, once all
            // arguments are read, so their order does not matter.
            cfg.cert = v;
        } else if (a == "--key" && (v = value())) {
            cfg.key = v;
        } else if (a == "--state" && (v = value())) {
            cfg.state = v;
        } else if (a == "--queue-cap" && (v = value())) {
            // The smallest value accepted is 1048640 bytes. The cap also sets the marks for
            // holding senders back: at 8 MiB they are held above 2 MiB and released at 1 MiB.
            if (!parse_size(v, cfg.queue_cap) || cfg.queue_cap < (1u << 20) + 64) {
                std::fprintf(stderr, "tavro-relay: --queue-cap must hold one message\n");
                return 2;
            }
        } else if (a == "--idle-timeout" && (v = value())) {
            std::size_t ms = 0;
            // Zero is refused because the idle check compares with "at least": every welcomed
            // client would count as silent at once.
            if (!parse_size(v, ms) || ms == 0) {
                std::fprintf(stderr, "tavro-relay: bad --idle-timeout value\n");
                return 2;
            }
            cfg.idle_timeout = std::chrono::milliseconds(ms);
        } else if (a == "--stall-timeout" && (v = value())) {
            std::size_t ms = 0;
            // With zero, a client would be dropped the moment it became congested, before it had a
            // chance to drain.
            if (!parse_size(v, ms) || ms == 0) {
                std::fprintf(stderr, "tavro-relay: bad --stall-timeout value\n");
                return 2;
            }
            cfg.stall_timeout = std::chrono::milliseconds(ms);
        } else if (a == "--partial-cap" && (v = value())) {
            // The sum over all clients is held against this cap, so several large messages
            // arriving together share it.
            if (!parse_size(v, cfg.partial_cap) || cfg.partial_cap < (1u << 20)) {
                std::fprintf(stderr, "tavro-relay: --partial-cap must hold one message\n");
                return 2;
            }
        } else if (a == "--new-ids-per-window" && (v = value())) {
            // Zero passes here, unlike for the timeouts and the client limit.
            if (!parse_size(v, cfg.hub.new_identities_per_window)) {
                std::fprintf(stderr, "tavro-relay: bad --new-ids-per-window value\n");
                return 2;
            }
        } else if (a == "--max-clients" && (v = value())) {
            // The server refuses a connection once the count has reached this limit, so zero would
            // turn everyone away.
            if (!parse_size(v, cfg.max_clients) || cfg.max_clients == 0) {
                std::fprintf(stderr, "tavro-relay: bad --max-clients value\n");
                return 2;
            }
        } else {
            // Also reached by a known option whose value is missing.
            std::fprintf(stderr, "tavro-relay: bad argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    // The server keeps a reference to `cfg`, which lives here until this returns. The exit status
    // is 1 for a state file, certificate or key that fails to load, and 2 for bad usage or a
    // failed listen.
    return tavro::relay::run_server(cfg);
}
