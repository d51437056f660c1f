#pragma once
// The relay's JSON control messages: ClientMsg (copy to relay) and ServerMsg (relay to
// copy), both tagged by the member "t".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tavro::proto {

enum class RelayCloseReason : std::uint8_t { Peer = 0, Offline = 1, Limit = 2, Timeout = 3 };

enum class RelayErrorCode : std::uint8_t {
    Proto = 0,
    BadToken = 1,
    NotFound = 2,
    Offline = 3,
    Busy = 4,
    RateLimited = 5,
};

// Wire strings ("peer", "bad_token", ...).
std::string_view wire_name(RelayCloseReason r);
std::string_view wire_name(RelayErrorCode c);
// Variant name ("BadToken"), the form shown in "relay error: {}".
std::string_view variant_name(RelayErrorCode c);

namespace client {
struct Hello {
    std::uint32_t v = 1;
    std::optional<std::string> token;
    bool operator==(const Hello&) const = default;
};
struct Connect {
    std::string to;
    bool operator==(const Connect&) const = default;
};
struct Close {
    std::uint32_t sid = 0;
    bool operator==(const Close&) const = default;
};
struct Presence {
    std::vector<std::string> ids;
    bool operator==(const Presence&) const = default;
};
}  // namespace client

using ClientMsg = std::variant<client::Hello, client::Connect, client::Close, client::Presence>;

namespace server {
struct Welcome {
    std::string id;
    std::optional<std::string> token;
    bool operator==(const Welcome&) const = default;
};
struct Incoming {
    std::uint32_t sid = 0;
    bool operator==(const Incoming&) const = default;
};
struct Paired {
    std::uint32_t sid = 0;
    bool operator==(const Paired&) const = default;
};
struct Closed {
    std::uint32_t sid = 0;
    RelayCloseReason reason = RelayCloseReason::Peer;
    bool operator==(const Closed&) const = default;
};
struct Presence {
    std::vector<std::string> online;
    bool operator==(const Presence&) const = default;
};
struct Error {
    std::optional<std::uint32_t> sid;
    RelayErrorCode code = RelayErrorCode::Proto;
    bool operator==(const Error&) const = default;
};
}  // namespace server

using ServerMsg = std::variant<server::Welcome, server::Incoming, server::Paired, server::Closed,
                               server::Presence, server::Error>;

// Exact compact text, no white space.
std::string client_msg_to_json(const ClientMsg& m);

// Strict reader of one text message; the error text is the reader's description.
Result<ServerMsg> parse_server_msg(std::string_view text);
// Field-by-field reader behind parse_server_msg.
Result<ServerMsg> server_msg_from_json(const json::Value& v);

// Nine ASCII digits, the first 1..9.
bool is_valid_id(std::string_view s);

}  // namespace tavro::proto
