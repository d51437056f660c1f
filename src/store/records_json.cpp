/*
 * Turns the three records into JSON objects and back. The writers assemble the text piece by piece
 * with key() and the append functions. The readers parse it, have json::required_fields pick out
 * the fields, and check each type before filling the record. Field i of that result belongs to
 * kNames[i], so reordering the names means changing the indexes as well. The first failure returns
 * an error, never a partly filled record.
 */
#include "store/records_json.h"

#include <array>

#include "common/json.h"

namespace tavro {

namespace {

// Writes the separator before a key instead of after a value, so exactly the first key of an
// object must pass `first`; otherwise the text gets a stray comma or lacks one.
void key(std::string& out, std::string_view k, bool first = false) {
    if (!first) out += ',';
    json::append_string(out, k);
    out += ':';
}

// Gives texts such as: invalid type for field `id` in struct Identity, expected a string.
Error bad_field(std::string_view field, std::string_view record, std::string_view expected) {
    return err("invalid type for field `" + std::string(field) + "` in " + std::string(record) +
               ", expected " + std::string(expected));
}

}  // namespace

std::string identity_to_json(const Identity& v) {
    std::string out = "{";
    key(out, "id", true);
    json::append_string(out, v.id);
    key(out, "token");
    json::append_string(out, v.token);
    out += '}';
    return out;
}

std::string recent_rec_to_json(const RecentRec& v) {
    std::string out = "{";
    key(out, "name", true);
    json::append_string(out, v.name);
    key(out, "id");
    // A number here, while the id of Identity is a string; each reader insists on its own form.
    json::append_uint(out, v.id);
    key(out, "seen");
    json::append_uint(out, v.seen);
    out += '}';
    return out;
}

std::string chat_rec_to_json(const ChatRec& v) {
    std::string out = "{";
    key(out, "mid", true);
    json::append_string(out, v.mid);
    key(out, "out");
    out += v.out ? "true" : "false";
    key(out, "text");
    json::append_string(out, v.text);
    key(out, "ts");
    json::append_uint(out, v.ts);
    key(out, "from");
    json::append_string(out, v.from);
    out += '}';
    return out;
}

Result<Identity> identity_from_json(std::string_view text) {
    static constexpr std::string_view kRec = "struct Identity";
    static constexpr std::array<std::string_view, 2> kNames{"id", "token"};
    auto root = json::parse(text);
    if (!root) return err(root.error());
    // The entries point to parsed values, so `root` must stay alive while they are used.
    auto f = json::required_fields(*root, kNames, kRec);
    if (!f) return err(f.error());
    Identity v;
    auto id = json::as_string(*(*f)[0]);
    if (!id) return bad_field("id", kRec, "a string");
    auto token = json::as_string(*(*f)[1]);
    if (!token) return bad_field("token", kRec, "a string");
    v.id = std::move(*id);
    v.token = std::move(*token);
    return v;
}

Result<RecentRec> recent_rec_from_json(std::string_view text) {
    static constexpr std::string_view kRec = "struct RecentRec";
    static constexpr std::array<std::string_view, 3> kNames{"name", "id", "seen"};
    auto root = json::parse(text);
    if (!root) return err(root.error());
    auto f = json::required_fields(*root, kNames, kRec);
    if (!f) return err(f.error());
    RecentRec v;
    auto name = json::as_string(*(*f)[0]);
    if (!name) return bad_field("name", kRec, "a string");
    // Only the u32 range is enforced; whether the ID has nine digits is left to the caller.
    auto id = json::as_u32(*(*f)[1]);
    if (!id) return bad_field("id", kRec, "u32");
    auto seen = json::as_u64(*(*f)[2]);
    if (!seen) return bad_field("seen", kRec, "u64");
    v.name = std::move(*name);
    v.id = *id;
    v.seen = *seen;
    return v;
}

// Checks types only: a `mid` of any length or alphabet is accepted.
Result<ChatRec> chat_rec_from_json(std::string_view text) {
    static constexpr std::string_view kRec = "struct ChatRec";
    static constexpr std::array<std::string_view, 5> kNames{"mid", "out", "text", "ts", "from"};
    auto root = json::parse(text);
    if (!root) return err(root.error());
    auto f = json::required_fields(*root, kNames, kRec);
    if (!f) return err(f.error());
    ChatRec v;
    auto mid = json::as_string(*(*f)[0]);
    if (!mid) return bad_field("mid", kRec, "a string");
    // Here `out` is the parsed flag, not the text buffer it names in the writers.
    auto out = json::as_bool(*(*f)[1]);
    if (!out) return bad_field("out", kRec, "a boolean");
    auto txt = json::as_string(*(*f)[2]);
    if (!txt) return bad_field("text", kRec, "a string");
    auto ts = json::as_u64(*(*f)[3]);
    if (!ts) return bad_field("ts", kRec, "u64");
    auto from = json::as_string(*(*f)[4]);
    if (!from) return bad_field("from", kRec, "a string");
    v.mid = std::move(*mid);
    v.out = *out;
    v.text = std::move(*txt);
    v.ts = *ts;
    v.from = std::move(*from);
    return v;
}

}  // namespace tavro
