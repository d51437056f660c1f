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
        for (const auto& e : out)
            if (e.first == key) return err("legacy map: repeated key");
        out.emplace_back(std::move(key), std::move(value));
    }
    TAVRO_ST_TRY(r.finish());
    return out;
}

Result<std::vector<SavedRecent>> parse_legacy_state_recents(std::string_view text) {
    st::TextReader r(text);
    std::vector<SavedRecent> out;
    bool seen = false;
    TAVRO_ST_TRY(r.begin_record({"LegacyState"}));
    std::string name;
    while (true) {
        TAVRO_ST_GET(more, r.next_field(name));
        if (!more) break;
        if (name != "recents") {
            TAVRO_ST_TRY(r.skip_value());
            continue;
        }
        if (seen) return err("legacy state: repeated field recents");
        seen = true;
        TAVRO_ST_TRY(r.begin_list());
        while (true) {
            TAVRO_ST_GET(more, r.next_element());
            if (!more) break;
            TAVRO_ST_GET(item, read_recent_item(r, {"RecentRec", "SavedRecent"}));
            out.push_back(std::move(item));
        }
    }
    TAVRO_ST_TRY(r.finish());
    return out;
}

}  // namespace tavro
