#pragma once
// What a session operation asks the network thread to do, in the order it must happen.
// The session code decides; the pump on the network thread carries the list out.
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/crypto.h"
#include "net/net_event.h"
#include "proto/src/remote_input.h"

namespace tavro {

namespace act {
// A pairing message or a sealed frame for the relay; the pump prefixes the sid.
struct SendRelay {
    Bytes bytes;
};
// An event for the GUI.
struct Event {
    NetEvent event;
};
// Host, password mode: make the capture backend and accept the viewer.
struct AutoAccept {
    std::string name;  // the viewer's cleaned name
    bool want_control = false;
};
// Host: a passwordless request is being paired; take no other.
struct OpenPending {};
// Host: apply the viewer's input.
struct Inject {
    proto::RemoteInput input;
};
struct StreamStarted {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool host = false;
    bool control = false;
};
// Host: the viewer acknowledged this frame.
struct FrameAcked {
    std::uint32_t seq = 0;
};
// The Caps exchange completed with these features (bit 0 only).
struct PeerCaps {
    std::uint32_t features = 0;
};
// The session is over: remove it and stop its streams.
struct Teardown {
    bool send_close = false;      // send the relay Close for the sid
    bool wrong_password = false;  // host: count a wrong password
};
}  // namespace act

using SessionAction =
    std::variant<act::SendRelay, act::Event, act::AutoAccept, act::OpenPending, act::Inject,
                 act::StreamStarted, act::FrameAcked, act::PeerCaps, act::Teardown>;
using SessionActions = std::vector<SessionAction>;

template <class A>
void push_session_action(SessionActions& actions, A&& action) {
    actions.emplace_back(std::forward<A>(action));
}
inline void append_actions(SessionActions& actions, SessionActions more) {
    actions.insert(actions.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
}
template <class E>
void push_event(SessionActions& actions, E&& event) {
    actions.emplace_back(
        std::in_place_type<act::Event>,
        act::Event{NetEvent(std::in_place_type<std::decay_t<E>>, std::forward<E>(event))});
}

}  // namespace tavro
