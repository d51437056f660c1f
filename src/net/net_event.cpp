// How much memory an event holds, for the bound on what waits for the GUI.
#include "net/net_event.h"

#include "common/overload.h"

namespace tavro {

// The weight counts sizes, not capacities, so it is an estimate. Types without their own lambda
// fall to the generic one and add nothing, so a new event that owns heap data needs its own case
// here or the byte bound will not see it.
std::size_t net_event_bytes(const NetEvent& event) {
    const std::size_t owned =
        std::visit(Overload{
                       [](const ev::Relay& e) { return e.status.text.size(); },
                       [](const ev::IncomingRequest& e) { return e.name.size() + e.sas.size(); },
                       [](const ev::PasswordSession& e) { return e.name.size(); },
                       [](const ev::Sas& e) { return e.text.size(); },
                       [](const ev::FrameReady& e) {
                           // The tile records live in the vector's heap block, so they count
                           // besides their pixels: two tiles of 16384 bytes add 2 *
                           // sizeof(DecodedTile) + 32768.
                           std::size_t n = e.frame.tiles.size() * sizeof(DecodedTile);
                           for (const DecodedTile& t : e.frame.tiles) n += t.rgba.size();
                           return n;
                       },
                       [](const ev::ChatReceived& e) { return e.text.size(); },
                       [](const ev::PasswordRenewed& e) { return e.password.size(); },
                       [](const ev::Presence& e) {
                           std::size_t n = e.online.size() * sizeof(std::string);
                           for (const std::string& id : e.online) n += id.size();
                           return n;
                       },
                       [](const ev::CursorShape& e) { return e.rgba.size(); },
                       [](const auto&) { return std::size_t{0}; },
                   },
                   event);
    // The fixed part gives even an event without payload some weight, so many small ones also add
    // up.
    return sizeof(NetEvent) + owned;
}

std::pair<Sender<NetEvent>, Receiver<NetEvent>> make_net_event_channel() {
    return make_channel<NetEvent>(net_event_bytes);
}

}  // namespace tavro
