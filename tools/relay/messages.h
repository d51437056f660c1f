#pragma once
// The relay's side of the JSON control messages: reading what clients send, writing
// what they read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace tavro::relay {

struct Hello {
    std::uint32_t v = 0;
    std::optional<std::string> token;
};
struct Connect {
    std::string to;
};
struct Close {
    std::uint32_t sid = 0;
};
struct PresenceAsk {
    std::vector<std::string> ids;
};
using ClientMsg = std::variant<Hello, Connect, Close, PresenceAsk>;

// Object form (tag "t" anywhere) or array form (tag first, then the fields in order);
// a repeated member or a wrong type is refused, unknown members are skipped.
Result<ClientMsg> parse_client_msg(std::string_view text);

enum class CloseReason { Peer, Offline, Limit, Timeout };
enum class ErrorCode { Proto, BadToken, NotFound, Offline, Busy, RateLimited };

std::string_view close_reason_text(CloseReason r);
std::string_view error_code_text(ErrorCode c);
std::optional<CloseReason> close_reason_from(std::string_view s);
std::optional<ErrorCode> error_code_from(std::string_view s);

// Exact texts, no white space.
std::string welcome_json(std::string_view id, const std::optional<std::string>& token);
std::string incoming_json(std::uint32_t sid);
std::string paired_json(std::uint32_t sid);
std::string closed_json(std::uint32_t sid, CloseReason reason);
std::string presence_json(const std::vector<std::string>& online);
std::string error_json(std::optional<std::uint32_t> sid, ErrorCode code);

// Nine ASCII digits, the first 1 to 9.
bool is_valid_id(std::string_view s);

}  // namespace tavro::relay
