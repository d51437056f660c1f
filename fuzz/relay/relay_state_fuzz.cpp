// The relay's state file: refuse or accept, never fault; what it accepts, written out
// again line by line, reads back the same and whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/relay/identities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tavro::relay::parse_state(text, "fuzz");
    if (!parsed) return 0;
    if (parsed->whole > text.size()) std::abort();
    std::string again(text.substr(0, text.find('\n') + 1));  // the header line
    for (const auto& [id, hash] : parsed->entries) again += id + ' ' + hash + '\n';
    auto back = tavro::relay::parse_state(again, "fuzz");
    if (!back || back->entries != parsed->entries || back->whole != again.size()) std::abort();
    return 0;
}
