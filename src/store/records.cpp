/*
 * Converts the settings, window and GUI-memory records to and from struct-literal text. The
 * writers emit fields in a fixed order through a TextWriter. The readers give st::read_record a
 * table of names and a callback that receives the index of the name found, so the order of a table
 * and the indexes tested in its callback must change together. Where fields are required, the
 * result of read_record is tested as a mask with one bit per index. A top-level reader returns its
 * record only after finish() succeeds too.
 */
#include "store/records.h"

#include <array>

#include "store/struct_text_try.h"

namespace tavro {
namespace {

using st::TextReader;
using st::TextWriter;

// Turns the field list into quoted names, so kSavedNames[i] names field i, with recents added by
// hand as 27. kSavedFieldCount must follow the list: too small fails to compile, too large leaves
// empty names at the end.
#define TAVRO_NAME(f) #f,
constexpr std::array<std::string_view, kSavedFieldCount> kSavedNames = {
    TAVRO_SAVED_FIELDS(TAVRO_NAME) "recents"};
#undef TAVRO_NAME

// These overloads let one macro write fields of different types. A field of a new type needs both
// a write_value and a read_value.
void write_value(TextWriter& w, bool v) {
    w.boolean(v);
}
void write_value(TextWriter& w, float v) {
    w.f32(v);
}
void write_value(TextWriter& w, std::uint64_t v) {
    w.uint(v);
}
void write_value(TextWriter& w, const std::string& v) {
    w.text(v);
}
void write_value(TextWriter& w, Lang v) {
    // Any value other than En is written as Tr.
    w.ident(v == Lang::En ? "En" : "Tr");
}

Status read_value(TextReader& r, bool& v) {
    TAVRO_ST_GET(x, r.read_bool());
    v = x;
    return {};
}
Status read_value(TextReader& r, float& v) {
    TAVRO_ST_GET(x, r.read_f32());
    v = x;
    return {};
}
Status read_value(TextReader& r, std::uint64_t& v) {
    TAVRO_ST_GET(x, r.read_uint());
    v = x;
    return {};
}
Status read_value(TextReader& r, std::string& v) {
    TAVRO_ST_GET(x, r.read_string());
    v = std::move(x);
    return {};
}
// Names match exactly. An unknown one is an error, not a default, and so refuses the whole
// settings text.
Status read_value(TextReader& r, Lang& v) {
    TAVRO_ST_GET(x, r.read_ident());
    if (x == "Tr") {
        v = Lang::Tr;
    } else if (x == "En") {
        v = Lang::En;
    } else {
        return err("struct text: unknown language " + x);
    }
    return {};
}
Status read_value(TextReader& r, std::vector<SavedRecent>& v) {
    TAVRO_ST_GET(list, read_recent_list(r));
    v = std::move(list);
    return {};
}

// Expands to one test per listed field, with k counting up as tests fail: index 2 fails against 0
// and 1, matches the third test and reads `reduce`. Index 27 passes all 27 tests unmatched and
// reaches recents.
Status read_saved_field(TextReader& r, Saved& s, std::size_t index) {
    std::size_t k = 0;
#define TAVRO_READ(f) \
    if (index == k++) return read_value(r, s.f);
    TAVRO_SAVED_FIELDS(TAVRO_READ)
#undef TAVRO_READ
    return read_value(r, s.recents);
}

Status read_point(TextReader& r, Point2& p) {
    static constexpr std::string_view kFields[] = {"x", "y"};
    TAVRO_ST_GET(seen, st::read_record(r, {}, kFields, [&](std::size_t i) {
                     return read_value(r, i == 0 ? p.x : p.y);
                 }));
    // x sets bit 0 and y bit 1, so both give 3; a point with y alone gives 2 and is refused.
    if (seen != 3) return err("struct text: point lacks x or y");
    return {};
}

void write_point(TextWriter& w, const Point2& p) {
    w.begin_record();
    w.field("x");
    w.f32(p.x);
    w.field("y");
    w.f32(p.y);
    w.end_record();
}

Status read_geo(TextReader& r, WinGeo& g) {
    static constexpr std::string_view kFields[] = {"outer_position_pixels", "scale_factor",
                                                   "inner_size_points"};
    TAVRO_ST_GET(seen, st::read_record(r, {"WinGeo"}, kFields, [&](std::size_t i) -> Status {
                     if (i == 1) return read_value(r, g.scale_factor);
                     if (i == 2) return read_point(r, g.inner_size_points);
                     // None is valid and leaves the position unset; a Some must be closed with
                     // end_some after its point.
                     TAVRO_ST_GET(some, r.begin_option());
                     if (!some) return {};
                     Point2 p;
                     TAVRO_ST_TRY(read_point(r, p));
                     g.outer_position_pixels = p;
                     return r.end_some();
                 }));
    // 6 is bits 1 and 2, the scale and the size; the position, bit 0, may be missing. A mask of 6
    // passes, while 5 (no scale) fails.
    if ((seen & 6) != 6) return err("struct text: geometry lacks a field");
    return {};
}

}  // namespace

// Searches the table the reader uses, so the index also fits read_saved_field.
std::size_t saved_field_index(std::string_view name) {
    for (std::size_t i = 0; i < kSavedNames.size(); ++i)
        if (kSavedNames[i] == name) return i;
    return kSavedFieldCount;
}

std::size_t recent_field_index(std::string_view name) {
    if (name == "name") return 0;
    if (name == "id") return 1;
    if (name == "seen") return 2;
    return 3;
}

Result<std::string> saved_to_text(const Saved& s) {
    TextWriter w;
    w.begin_record();
#define TAVRO_WRITE(f) \
    w.field(#f);       \
    write_value(w, s.f);
    TAVRO_SAVED_FIELDS(TAVRO_WRITE)
#undef TAVRO_WRITE
    w.end_record();
    // The write calls above report nothing, so a text that isn't valid UTF-8 surfaces only here.
    return std::move(w).finish();
}

Result<Saved> saved_from_text(std::string_view text) {
    TextReader r(text);
    // Starts as the default record, and the mask of seen fields isn't checked; that is how a
    // missing field keeps its default.
    Saved s;
    TAVRO_ST_TRY(st::read_record(r, {"Saved"}, kSavedNames,
                                 [&](std::size_t i) { return read_saved_field(r, s, i); }));
    TAVRO_ST_TRY(r.finish());
    return s;
}

Result<SavedRecent> read_recent_item(TextReader& r,
                                     std::initializer_list<std::string_view> type_names) {
    static constexpr std::string_view kFields[] = {"name", "id", "seen"};
    SavedRecent item;
    TAVRO_ST_GET(seen, st::read_record(r, type_names, kFields, [&](std::size_t i) -> Status {
                     if (i == 0) return read_value(r, item.name);
                     if (i == 2) return read_value(r, item.seen);
                     // The limit makes the narrowing cast below lossless: a larger number is an
                     // error, not a wrapped ID.
                     TAVRO_ST_GET(id, r.read_uint(UINT32_MAX));
                     item.id = static_cast<std::uint32_t>(id);
                     return {};
                 }));
    // 7 is 1 + 2 + 4: name, id and seen were all there.
    if (seen != 7) return err("struct text: recent item lacks name, id or seen");
    return item;
}

Result<std::vector<SavedRecent>> read_recent_list(TextReader& r) {
    std::vector<SavedRecent> out;
    TAVRO_ST_TRY(r.begin_list());
    while (true) {
        TAVRO_ST_GET(more, r.next_element());
        // The end of the list is the only successful way out; one bad item refuses the whole list.
        if (!more) return out;
        TAVRO_ST_GET(item, read_recent_item(r, {"SavedRecent", "RecentRec"}));
        out.push_back(std::move(item));
    }
}

Result<std::string> win_saved_to_text(const WinSaved& ws) {
    TextWriter w;
    w.begin_record();
    w.field("normal_geometry");
    if (ws.normal_geometry) {
        const WinGeo& g = *ws.normal_geometry;
        w.begin_record();
        w.field("outer_position_pixels");
        if (g.outer_position_pixels) {
            // Unlike the geometry around it, the position is wrapped in Some, because read_geo
            // reads it as an option.
            w.begin_some();
            write_point(w, *g.outer_position_pixels);
            w.end_some();
        } else {
            w.none();
        }
        w.field("scale_factor");
        w.f32(g.scale_factor);
        w.field("inner_size_points");
        write_point(w, g.inner_size_points);
        w.end_record();
    } else {
        w.none();
    }
    w.field("fullscreen");
    w.boolean(ws.fullscreen);
    w.field("maximized");
    w.boolean(ws.maximized);
    w.end_record();
    return std::move(w).finish();
}

Result<WinSaved> win_saved_from_text(std::string_view text) {
    static constexpr std::string_view kFields[] = {"normal_geometry", "fullscreen", "maximized"};
    TextReader r(text);
    WinSaved ws;
    TAVRO_ST_TRY(st::read_record(r, {"WinSaved"}, kFields, [&](std::size_t i) -> Status {
        if (i == 1) return read_value(r, ws.fullscreen);
        if (i == 2) return read_value(r, ws.maximized);
        // The geometry: a plain record, or the optional forms older writers used.
        TAVRO_ST_GET(next, r.peek_ident());
        // Peeking leaves the word in place for the reader that follows. Another identifier, such
        // as the type name WinGeo, or none at all means a plain record.
        const bool wrapped = next && (*next == "Some" || *next == "None");
        if (wrapped) {
            TAVRO_ST_GET(some, r.begin_option());
            if (!some) return {};
        }
        WinGeo g;
        TAVRO_ST_TRY(read_geo(r, g));
        ws.normal_geometry = g;
        // Only the wrapped form has a Some left to close.
        return wrapped ? r.end_some() : Status{};
    }));
    TAVRO_ST_TRY(r.finish());
    return ws;
}

Result<std::string> gui_memory_to_text(const GuiMemory& m) {
    TextWriter w;
    w.begin_record();
    w.field("ini");
    w.text(m.ini);
    w.end_record();
    return std::move(w).finish();
}

Result<GuiMemory> gui_memory_from_text(std::string_view text) {
    static constexpr std::string_view kFields[] = {"ini"};
    TextReader r(text);
    GuiMemory m;
    // The callback ignores its index because the table has one name. A text without ini gives an
    // empty one.
    TAVRO_ST_TRY(st::read_record(r, {"GuiMemory"}, kFields,
                                 [&](std::size_t) { return read_value(r, m.ini); }));
    TAVRO_ST_TRY(r.finish());
    return m;
}

}  // namespace tavro
