/*
 * Parses the older plain-file texts with a pull reader, entry by entry in file order. Each parser
 * ends with finish() and hands out its list only when the whole text was accepted, so callers
 * never get a partial result.
 */
#include "store/legacy_text.h"

#include "store/struct_text_try.h"

namespace tavro {

Result<std::vector<std::pair<std::string, std::string>>> parse_legacy_map(std::string_view text) {
    st::TextReader r(text);
    std::vector<std::pair<std::string, std::string>> out;
    TAVRO_ST_TRY(r.begin_map());
    while (true) {
        TAVRO_ST_GET(more, r.next_entry());
        if (!more) break;
        TAVRO_ST_GET(key, r.read_string());
        TAVRO_ST_TRY(r.map_colon());
        TAVRO_ST_GET(value, r.read_string());
        // Compares with every earlier entry, so {"a":"1","a":"2"} is an error and neither value
        // wins silently.
        for (const auto& e : out)
            if (e.first == key) return err("legacy map: repeated key");
        out.emplace_back(std::move(key), std::move(value));
    }
    TAVRO_ST_TRY(r.finish());
    return out;
}

Result<std::vector<SavedRecent>> parse_legacy_state_recents(std::string_view text) {
    static constexpr std::string_view kFields[] = {"recents"};
    st::TextReader r(text);
    std::vector<SavedRecent> out;
    TAVRO_ST_TRY(st::read_record(r, {"LegacyState"}, kFields, [&](std::size_t) -> Status {
        TAVRO_ST_GET(list, read_recent_list(r));
        // Reached only when the field is present; otherwise `out` stays empty, which is a valid
        // result.
        out = std::move(list);
        return {};
    }));
    TAVRO_ST_TRY(r.finish());
    return out;
}

}  // namespace tavro
