// Relay text messages: the strict reader must refuse or accept without faults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proto/src/relay_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto m = tavro::proto::parse_server_msg(text);
    if (m.ok()) {
        if (auto* w = std::get_if<tavro::proto::server::Welcome>(&*m))
            (void)tavro::proto::is_valid_id(w->id);
    }
    return 0;
}
