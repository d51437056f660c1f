/*
 * Converts input events between the RemoteInput variant and the peer message variant, field by
 * field. Flags are bytes in one and bools in the other, so a round trip turns any nonzero flag
 * into 1.
 */
#include "proto/src/remote_input.h"

namespace tavro::proto {

PeerMsg to_peer_msg(const RemoteInput& in) {
    // Case numbers follow the order of the alternatives in RemoteInput; if the two disagree,
    // std::get throws.
    switch (in.index()) {
        case 0: {
            const auto& m = std::get<input::MouseMove>(in);
            return peer::MouseMove{m.x, m.y};
        }
        case 1: {
            const auto& b = std::get<input::MouseButton>(in);
            return peer::MouseButton{b.button, b.pressed != 0};
        }
        case 2: {
            const auto& w = std::get<input::Wheel>(in);
            return peer::Wheel{w.dx, w.dy};
        }
        default: {
            const auto& k = std::get<input::Key>(in);
            return peer::Key{k.scan, k.extended != 0, k.pressed != 0};
        }
    }
}

std::optional<RemoteInput> remote_input_of(const PeerMsg& m) {
    if (const auto* v = std::get_if<peer::MouseMove>(&m)) return input::MouseMove{v->x, v->y};
    if (const auto* v = std::get_if<peer::MouseButton>(&m))
        return input::MouseButton{v->button, static_cast<std::uint8_t>(v->pressed)};
    if (const auto* v = std::get_if<peer::Wheel>(&m)) return input::Wheel{v->dx, v->dy};
    // The scan code goes last in input::Key but first in peer::Key, so these positional
    // initialisers must not be reordered alike.
    if (const auto* v = std::get_if<peer::Key>(&m))
        return input::Key{static_cast<std::uint8_t>(v->extended),
                          static_cast<std::uint8_t>(v->pressed), v->scan};
    return std::nullopt;
}

}  // namespace tavro::proto
