/*
 * Writes client control messages as JSON text and turns server messages from JSON into typed
 * values. A server message may be an object with the tag in member t or an array with the tag
 * first. The reader finds the tag, picks a branch by its text, has variant_fields line up the
 * remaining values in a fixed slot order, then converts each slot to its type. The first problem
 * ends the read with an error text, so no partly filled message is returned.
 */
#include "proto/src/relay_msg.h"

#include <array>
#include <span>

#include "common/overload.h"

namespace tavro::proto {

namespace {

// Position equals the enum value in these three tables. wire_name and variant_name index them with
// the enum, and the parser casts a found position back to it, so an entry and its enumerator must
// move together. For example, "limit" is at position 2, which is RelayCloseReason::Limit.
constexpr std::array<std::string_view, 4> kCloseWire = {"peer", "offline", "limit", "timeout"};
constexpr std::array<std::string_view, 6> kErrorWire = {"proto",   "bad_token", "not_found",
                                                        "offline", "busy",      "rate_limited"};
constexpr std::array<std::string_view, 6> kErrorName = {"Proto",   "BadToken", "NotFound",
                                                        "Offline", "Busy",     "RateLimited"};

// A wire string, or an object with exactly one member named by a wire string whose value
// is null or an empty object. Returns the index of the matching string.
template <std::size_t N>
std::optional<std::size_t> read_code(const json::Value& v,
                                     const std::array<std::string_view, N>& names) {
    // Points at the string inside v, so nothing is copied. For reasons, "peer", {"peer":null} and
    // {"peer":{}} all read as position 0, while {"peer":1} is refused.
    const std::string* s = nullptr;
    if (v.is_string()) {
        s = &v.str;
    } else if (v.is_object() && v.members.size() == 1) {
        const auto& [k, inner] = v.members.front();
        if (!inner.is_null() && !(inner.is_object() && inner.members.empty())) return std::nullopt;
        s = &k;
    } else {
        return std::nullopt;
    }
    // Exact, case-sensitive match. An unknown string gives nullopt, which the caller reports as an
    // unknown variant.
    for (std::size_t i = 0; i < N; ++i)
        if (*s == names[i]) return i;
    return std::nullopt;
}

Error bad_field(std::string_view field, std::string_view variant) {
    return err("invalid type for field `" + std::string(field) +
               "` of ServerMsg::" + std::string(variant));
}

// Slots hold pointers into the parsed JSON value, which must outlive them. A null slot means the
// member was absent, which differs from a slot pointing at a JSON null. The index isn't checked;
// it has to be a position in the names list given to variant_fields.
struct Fields {
    std::vector<const json::Value*> slots;
    const json::Value* operator[](std::size_t i) const { return slots[i]; }
};

// Fields of the variant from the members kept after the tag (object form) or from the
// elements after the tag (array form).
Result<Fields> variant_fields(const json::Value& v, std::span<const std::string_view> names,
                              std::string_view variant) {
    Fields f;
    f.slots.assign(names.size(), nullptr);
    if (v.is_array()) {
        // Subtracting 1 for the tag can't wrap, because server_msg_from_json has already refused
        // an empty array. For ["closed",7,"peer"] this leaves 2, matching sid and reason.
        if (v.items.size() - 1 != names.size())
            return err("invalid length " + std::to_string(v.items.size() - 1) +
                       ", expected ServerMsg::" + std::string(variant) + " with " +
                       std::to_string(names.size()) + " elements");
        // Values are assigned by position alone, so the order of names is part of the array
        // format. The length must match exactly, so in this form an optional field has to be sent
        // as null and can't be left out.
        for (std::size_t i = 0; i < names.size(); ++i) f.slots[i] = &v.items[i + 1];
        return f;
    }
    // The slots are used as returned, and callers index them by position in names.
    auto r = json::record_fields(v, names, "ServerMsg::" + std::string(variant));
    if (!r) return Error{r.error()};
    f.slots = std::move(*r);
    return f;
}

// An absent field and a field of the wrong type give different error texts. The null test has to
// come first, since the conversion dereferences the pointer.
Result<std::uint32_t> need_u32(const json::Value* v, std::string_view field,
                               std::string_view variant) {
    if (!v) return err("missing field `" + std::string(field) + "`");
    auto u = json::as_u32(*v);
    if (!u) return bad_field(field, variant);
    return *u;
}

// One element that isn't a string fails the whole list; an empty array is valid and gives an empty
// list.
Result<std::vector<std::string>> need_strings(const json::Value* v, std::string_view field,
                                              std::string_view variant) {
    if (!v) return err("missing field `" + std::string(field) + "`");
    if (!v->is_array()) return bad_field(field, variant);
    std::vector<std::string> out;
    out.reserve(v->items.size());
    for (const auto& item : v->items) {
        if (!item.is_string()) return bad_field(field, variant);
        out.push_back(item.str);
    }
    return out;
}

}  // namespace

// The enum value is used as an index without a range check, so it must be one of the declared
// enumerators. The same holds for the two functions below.
std::string_view wire_name(RelayCloseReason r) {
    return kCloseWire[static_cast<std::size_t>(r)];
}
std::string_view wire_name(RelayErrorCode c) {
    return kErrorWire[static_cast<std::size_t>(c)];
}
std::string_view variant_name(RelayErrorCode c) {
    return kErrorName[static_cast<std::size_t>(c)];
}

// The opening brace and tag key are written before the visit and the closing brace after it, so
// each branch begins with its tag value. A Close with sid 7 becomes {"t":"close","sid":7}.
std::string client_msg_to_json(const ClientMsg& m) {
    std::string out;
    out.reserve(128);
    out += "{\"t\":";
    std::visit(Overload{
                   [&](const client::Hello& h) {
                       out += "\"hello\",\"v\":";
                       json::append_uint(out, h.v);
                       out += ",\"token\":";
                       // A missing token is written as null; the member itself stays in the text.
                       if (h.token)
                           json::append_string(out, *h.token);
                       else
                           out += "null";
                   },
                   [&](const client::Connect& c) {
                       out += "\"connect\",\"to\":";
                       json::append_string(out, c.to);
                   },
                   [&](const client::Close& c) {
                       out += "\"close\",\"sid\":";
                       json::append_uint(out, c.sid);
                   },
                   [&](const client::Presence& p) {
                       out += "\"presence\",\"ids\":[";
                       for (std::size_t i = 0; i < p.ids.size(); ++i) {
                           // The comma goes before each element but the first, so an empty list
                           // comes out as [].
                           if (i) out += ',';
                           json::append_string(out, p.ids[i]);
                       }
                       out += ']';
                   },
               },
               m);
    out += '}';
    return out;
}

// The parsed tree lives only until this function returns. That is enough because the resulting
// message owns its strings and keeps no pointer into the tree.
Result<ServerMsg> parse_server_msg(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return Error{v.error()};
    return server_msg_from_json(*v);
}

Result<ServerMsg> server_msg_from_json(const json::Value& v) {
    const json::Value* tag = nullptr;
    if (v.is_array()) {
        if (v.items.empty()) return err("invalid length 0, expected adjacently tagged enum");
        tag = &v.items.front();
    } else if (v.is_object()) {
        // Scans all members without stopping at the first match: the tag may stand anywhere in the
        // object, and a second t must be refused instead of one silently winning.
        for (const auto& [k, val] : v.members) {
            if (k != "t") continue;
            if (tag) return err("duplicate field `t`");
            tag = &val;
        }
        if (!tag) return err("missing field `t`");
    } else {
        return err("invalid type, expected internally tagged enum ServerMsg");
    }
    if (!tag->is_string()) return err("invalid type for tag `t`, expected a string");
    const std::string& t = tag->str;

    // The id is required. The token may be absent or null, both of which leave it unset, but any
    // other value that isn't a string is an error.
    if (t == "welcome") {
        static constexpr std::string_view names[] = {"id", "token"};
        auto f = variant_fields(v, names, "Welcome");
        if (!f) return Error{f.error()};
        if (!(*f)[0]) return err("missing field `id`");
        auto id = json::as_string(*(*f)[0]);
        if (!id) return bad_field("id", "Welcome");
        server::Welcome w{std::move(*id), std::nullopt};
        if (const auto* tok = (*f)[1]; tok && !tok->is_null()) {
            if (!tok->is_string()) return bad_field("token", "Welcome");
            w.token = tok->str;
        }
        return ServerMsg{std::move(w)};
    }
    // The two messages have the same single field, so they share the reading; the variant name is
    // chosen first so that error texts name the right one.
    if (t == "incoming" || t == "paired") {
        static constexpr std::string_view names[] = {"sid"};
        const bool incoming = t == "incoming";
        const std::string_view variant = incoming ? "Incoming" : "Paired";
        auto f = variant_fields(v, names, variant);
        if (!f) return Error{f.error()};
        auto sid = need_u32((*f)[0], "sid", variant);
        if (!sid) return Error{sid.error()};
        if (incoming) return ServerMsg{server::Incoming{*sid}};
        return ServerMsg{server::Paired{*sid}};
    }
    if (t == "closed") {
        static constexpr std::string_view names[] = {"sid", "reason"};
        auto f = variant_fields(v, names, "Closed");
        if (!f) return Error{f.error()};
        // Fields are checked in order, so a message lacking both sid and reason is reported as
        // missing sid.
        auto sid = need_u32((*f)[0], "sid", "Closed");
        if (!sid) return Error{sid.error()};
        if (!(*f)[1]) return err("missing field `reason`");
        auto reason = read_code(*(*f)[1], kCloseWire);
        if (!reason) return err("unknown variant for field `reason`");
        return ServerMsg{server::Closed{*sid, static_cast<RelayCloseReason>(*reason)}};
    }
    if (t == "presence") {
        static constexpr std::string_view names[] = {"online"};
        auto f = variant_fields(v, names, "Presence");
        if (!f) return Error{f.error()};
        auto online = need_strings((*f)[0], "online", "Presence");
        if (!online) return Error{online.error()};
        return ServerMsg{server::Presence{std::move(*online)}};
    }
    if (t == "error") {
        static constexpr std::string_view names[] = {"sid", "code"};
        auto f = variant_fields(v, names, "Error");
        if (!f) return Error{f.error()};
        server::Error e;
        // Unlike in the other messages, sid is optional here: absent or null leaves it unset. A
        // value that is present must still fit 32 unsigned bits.
        if (const auto* sid = (*f)[0]; sid && !sid->is_null()) {
            auto u = json::as_u32(*sid);
            if (!u) return bad_field("sid", "Error");
            e.sid = *u;
        }
        if (!(*f)[1]) return err("missing field `code`");
        auto code = read_code(*(*f)[1], kErrorWire);
        if (!code) return err("unknown variant for field `code`");
        // The cast is valid because read_code returns a position within kErrorWire, whose order
        // follows the enum.
        e.code = static_cast<RelayErrorCode>(*code);
        return ServerMsg{e};
    }
    return err("unknown variant `" + t + "`");
}

// The length test comes first, so s[0] is not touched on empty input. "123456789" passes;
// "012345678" fails on the leading zero and "12345678" on its length.
bool is_valid_id(std::string_view s) {
    if (s.size() != 9 || s[0] < '1' || s[0] > '9') return false;
    for (char c : s.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace tavro::proto
