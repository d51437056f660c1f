// Handshake messages: the input is a sequence of payloads (one length byte each) fed to
// a caller that has sent message A and to a waiting host, in both modes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "proto/src/pairing.h"

namespace {

using namespace tavro::proto;

// A caller that has already sent message A. The random bytes are fixed, so the same input always
// takes the same path, which pairing_begin with its system random source would not give.
PairingRecord caller_record(bool open) {
    std::array<std::uint8_t, 64> rnd{};
    rnd[0] = 5;
    const std::string_view a = open ? kIdCallerOpen : kIdCaller;
    const std::string_view b = open ? kIdHostOpen : kIdHost;
    auto s = Spake2::start(Spake2Side::A, tavro::as_bytes("123456"), a, b, rnd);
    if (!s.ok()) std::abort();
    const Spake2Msg msg = s->message();
    PairingRecord rec;
    rec.sid = 1;
    rec.open = open;
    // The last field marks message A as taken. With false, pairing_step would refuse even a host
    // reply as a protocol error, before it reached the key code.
    rec.state = pairing::CallerSent{std::move(*s), msg, true};
    return rec;
}

void feed(PairingRecord& rec, std::span<const std::uint8_t> in) {
    std::size_t pos = 0;
    while (pos < in.size()) {
        // A length past the end is cut to what is left: for the bytes 5, 170, 187 it is min(5, 3 -
        // 0 - 1) = 2. A zero length feeds an empty payload, which fails the record.
        const std::size_t n = std::min<std::size_t>(in[pos], in.size() - pos - 1);
        auto r = pairing_step(rec, in.subspan(pos + 1, n));
        pos += 1 + n;
        if (r.failure && !std::holds_alternative<pairing::Failed>(rec.state)) std::abort();
        if (r.done && !std::holds_alternative<pairing::Done>(rec.state)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    for (bool open : {false, true}) {
        PairingRecord caller = caller_record(open);
        feed(caller, in);
        PairingRecord host;
        host.sid = 1;
        host.open = open;
        host.state = pairing::HostWaiting{"123456", open};
        feed(host, in);
    }
    (void)normalize_password({reinterpret_cast<const char*>(data), size});
    (void)hello_name({reinterpret_cast<const char*>(data), size});
    return 0;
}
