// Sealed frames: arbitrary payloads are refused without advancing the counter, and a
// frame sealed from the input opens to the input and to nothing else once changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "proto/src/peer_msg.h"
#include "proto/src/seal.h"

namespace {
tavro::Key32 fixed_key() {
    tavro::Key32 k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 3 + 1);
    return k;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro::proto;
    std::span<const std::uint8_t> in(data, size);

    // As a received relay message.
    if (auto rb = parse_relay_frame(in)) {
        SealKey rx(fixed_key(), rb->sid);
        auto p = open_frame(rx, rb->payload);
        if (p.ok()) {
            (void)decode_peer_msg(*p);
        } else if (rx.counter != 0) {
            std::abort();
        }
    }

    // As a plaintext.
    if (size > kMaxPeerMsgSize) return 0;
    SealKey tx(fixed_key(), 77), rx(fixed_key(), 77);
    auto f = seal_frame(tx, in);
    if (!f.ok() || f->size() != size + kSealOverhead) std::abort();
    auto p = open_frame(rx, *f);
    if (!p.ok() || *p != tavro::Bytes(in.begin(), in.end())) std::abort();
    if (size > 0) {
        SealKey rx2(fixed_key(), 77);
        tavro::Bytes bad = *f;
        bad[9 + data[0] % (bad.size() - 9)] ^= 0x20;
        if (open_frame(rx2, bad).ok()) std::abort();
    }
    (void)decode_peer_msg(*p);
    return 0;
}
