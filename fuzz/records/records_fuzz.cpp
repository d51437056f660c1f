// Every record reader over arbitrary text; whatever reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/legacy_text.h"
#include "store/records.h"
#include "store/struct_text.h"

namespace {

// Compares the two written texts, not the values and not the input, so text that the writer would
// spell differently still passes as long as the written form is stable.
template <class T, class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
    auto first = read(text);
    if (!first) return;
    auto t1 = write(*first);
    if (!t1) std::abort();  // anything read has a text form
    auto second = read(*t1);
    if (!second) std::abort();
    auto t2 = write(*second);
    if (!t2 || *t1 != *t2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip<tavro::Saved>(text, tavro::saved_from_text, tavro::saved_to_text);
    round_trip<tavro::WinSaved>(text, tavro::win_saved_from_text, tavro::win_saved_to_text);
    round_trip<tavro::GuiMemory>(text, tavro::gui_memory_from_text, tavro::gui_memory_to_text);
    (void)tavro::parse_legacy_map(text);
    (void)tavro::parse_legacy_state_recents(text);
    // Walks one value of whatever shape the text holds. The end is checked only after a value was
    // skipped, and both results are dropped: this part looks for faults alone.
    tavro::st::TextReader r(text);
    if (r.skip_value()) (void)r.finish();
    return 0;
}
