// The records read from sealed rows once they open (identity, recent connection, chat
// message): refuse or accept, never fault; whatever reads writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/records_json.h"

namespace {

template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
    auto first = read(text);
    if (!first) return;
    const std::string t1 = write(*first);
    auto second = read(t1);
    if (!second || !(*second == *first) || write(*second) != t1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip(text, tavro::identity_from_json, tavro::identity_to_json);
    round_trip(text, tavro::recent_rec_from_json, tavro::recent_rec_to_json);
    round_trip(text, tavro::chat_rec_from_json, tavro::chat_rec_to_json);
    return 0;
}
