// The relay's reader of what clients send: refuse or accept, never fault; what it accepts
// holds values of the types it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/relay/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavro::relay;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto m = parse_client_msg(text);
    if (!m) return 0;
    if (auto* c = std::get_if<Connect>(&*m)) (void)is_valid_id(c->to);
    if (auto* p = std::get_if<PresenceAsk>(&*m))
        for (const auto& id : p->ids) (void)is_valid_id(id);
    // A message read once reads the same from the array form of its own fields.
    if (auto* c = std::get_if<Close>(&*m)) {
        auto again = parse_client_msg("[\"close\"," + std::to_string(c->sid) + "]");
        if (!again || std::get<Close>(*again).sid != c->sid) std::abort();
    }
    return 0;
}
