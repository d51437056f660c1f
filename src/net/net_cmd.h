#pragma once
// Everything other threads ask of the network thread: the NetCmd record.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/clock.h"
#include "proto/src/peer_msg.h"
#include "proto/src/remote_input.h"

namespace tavro {

namespace cmd {
struct Connect {
    std::string id;        // as typed
    std::string password;  // as typed; blank means passwordless
    std::string name;      // own display name
    bool want_control = false;
};
struct Answer {
    std::uint32_t sid = 0;
    bool accept = false;
    bool control = false;
};
struct RemoteInput {
    std::uint32_t sid = 0;
    proto::RemoteInput item;
};
struct Chat {
    std::string text;
    std::uint32_t sid = 0;
};
struct Disconnect {
    std::uint32_t sid = 0;
};
struct SetPassword {
    std::string text;  // ddd-ddd accepted
};
struct AllowOpen {
    bool value = true;
};
struct Presence {
    std::vector<std::string> ids;
};
struct Shutdown {};
// From the host's capture thread.
struct HostFrame {
    proto::PeerMsg msg;
    std::uint32_t sid = 0;
};
// From the host's cursor thread.
struct HostCursor {
    proto::PeerMsg msg;
    std::uint32_t sid = 0;
};
struct CaptureFailed {
    std::uint32_t sid = 0;
};
}  // namespace cmd

using NetCmd = std::variant<cmd::Connect, cmd::Answer, cmd::RemoteInput, cmd::Chat, cmd::Disconnect,
                            cmd::SetPassword, cmd::AllowOpen, cmd::Presence, cmd::Shutdown,
                            cmd::HostFrame, cmd::HostCursor, cmd::CaptureFailed>;

// The connection this copy asked for and the relay has not paired yet.
struct OutgoingRequest {
    std::string peer_id;
    std::string name;
    std::optional<std::string> password;  // as typed; none for passwordless
    MonoTime started{};
    bool want_control = false;
};

}  // namespace tavro
