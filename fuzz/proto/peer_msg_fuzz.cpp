// Peer message decoder: whatever it accepts must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "proto/src/peer_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro::proto;
    auto m = decode_peer_msg({data, size});
    if (!m.ok()) return 0;
    (void)validate_peer_msg(*m);
    auto bytes = encode_peer_msg(*m);
    if (!bytes.ok() || bytes->size() > size) std::abort();
    auto again = decode_peer_msg(*bytes);
    if (!again.ok() || !(*again == *m)) std::abort();
    return 0;
}
