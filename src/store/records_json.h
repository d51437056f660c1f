#pragma once
// The records kept as JSON inside sealed rows: the relay identity, one recent connection,
// one chat message. Written compact with keys in declared order; read strictly (a missing
// or repeated key refuses the text, unknown keys are skipped, the array form is accepted).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tavro {

// The kv key the relay identity is kept under.
inline constexpr std::string_view kIdentityKey = "identity";

struct Identity {
    std::string id;
    std::string token;
    bool operator==(const Identity&) const = default;
};

struct RecentRec {
    std::string name;
    std::uint32_t id = 0;
    std::uint64_t seen = 0;  // Unix seconds
    bool operator==(const RecentRec&) const = default;
};

struct ChatRec {
    std::string mid;  // 16 lower-case hex digits
    bool out = false;
    std::string text;
    std::uint64_t ts = 0;  // milliseconds since 1970
    std::string from;
    bool operator==(const ChatRec&) const = default;
};

std::string identity_to_json(const Identity& v);
std::string recent_rec_to_json(const RecentRec& v);
std::string chat_rec_to_json(const ChatRec& v);

Result<Identity> identity_from_json(std::string_view text);
Result<RecentRec> recent_rec_from_json(std::string_view text);
Result<ChatRec> chat_rec_from_json(std::string_view text);

}  // namespace tavro
