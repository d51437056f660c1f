/*
 * Translates between JSON text and the relay's message types, keeping no state between calls. On
 * the way in, `parse_client_msg` parses the text, `tagged` reduces the object and array forms to
 * one list of field pointers in a fixed order, and the branch for the tag checks types and builds
 * the variant. On the way out, the text is put together piece by piece, starting from `with_tag`.
 * Enum values and their wire words are tied by position in two tables.
 */
#include "tools/relay/messages.h"

#include <array>

#include "common/json.h"

namespace tavro::relay {

namespace {

// Must stay in the order of `CloseReason`, as the enum value is the index: `Limit` is 2 and gives
// "limit".
constexpr std::array<std::string_view, 4> kCloseReasons = {"peer", "offline", "limit", "timeout"};
// Follows the order of `ErrorCode` in the same way: `RateLimited` is 5, the last entry.
constexpr std::array<std::string_view, 6> kErrorCodes = {"proto",   "bad_token", "not_found",
                                                         "offline", "busy",      "rate_limited"};

// The tag and the variant's fields, from either record form.
struct Tagged {
    std::string tag;
    // These point into the parsed JSON value, which has to outlive them.
    std::vector<const json::Value*> fields;  // null when absent
};

// The order here is a contract: it fixes the positions in the array form and the indexes
// `parse_client_msg` uses, so `f[1]` of a hello is the token.
std::span<const std::string_view> fields_of(std::string_view tag) {
    static constexpr std::array<std::string_view, 2> hello = {"v", "token"};
    static constexpr std::array<std::string_view, 1> connect = {"to"};
    static constexpr std::array<std::string_view, 1> close = {"sid"};
    static constexpr std::array<std::string_view, 1> presence = {"ids"};
    if (tag == "hello") return hello;
    if (tag == "connect") return connect;
    if (tag == "close") return close;
    if (tag == "presence") return presence;
    // An unknown tag looks like one without fields, so callers test `known_tag` first.
    return {};
}

bool known_tag(std::string_view tag) {
    return tag == "hello" || tag == "connect" || tag == "close" || tag == "presence";
}

Result<Tagged> tagged(const json::Value& v) {
    Tagged out;
    if (v.is_array()) {
        if (v.items.empty() || !v.items[0].is_string()) return err("missing tag");
        out.tag = v.items[0].str;
        if (!known_tag(out.tag)) return err("unknown tag");
        auto names = fields_of(out.tag);
        // The array form has no optional fields: ["hello",1,null] is accepted and ["hello",1] is
        // not, while an object may leave the token out.
        if (v.items.size() != names.size() + 1) return err("wrong field count");
        for (std::size_t i = 1; i < v.items.size(); ++i) out.fields.push_back(&v.items[i]);
        return out;
    }
    if (!v.is_object()) return err("not an object");
    static constexpr std::array<std::string_view, 1> tag_name = {"t"};
    // The tag is read on its own first, because it decides which fields to look for.
    auto t = json::required_fields(v, tag_name, "ClientMsg");
    if (!t) return err(t.error());
    if (!(*t)[0]->is_string()) return err("tag is not a string");
    out.tag = (*t)[0]->str;
    if (!known_tag(out.tag)) return err("unknown tag");
    auto f = json::record_fields(v, fields_of(out.tag), "ClientMsg");
    if (!f) return err(f.error());
    out.fields = std::move(*f);
    return out;
}

}  // namespace

Result<ClientMsg> parse_client_msg(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return err(parsed.error());
    auto t = tagged(*parsed);
    if (!t) return err(t.error());
    // `parsed` stays in scope to the end of the function, which keeps these pointers valid.
    const auto& f = t->fields;
    if (t->tag == "hello") {
        Hello h;
        if (!f[0]) return err("missing v");
        auto v = json::as_u32(*f[0]);
        if (!v) return err("bad v");
        h.v = *v;
        // A missing token and a null one mean the same: the client has no identity yet. An empty
        // string still counts as a token.
        if (f[1] && !f[1]->is_null()) {
            auto tok = json::as_string(*f[1]);
            if (!tok) return err("bad token");
            h.token = std::move(*tok);
        }
        return ClientMsg{std::move(h)};
    }
    if (t->tag == "connect") {
        if (!f[0]) return err("missing to");
        auto to = json::as_string(*f[0]);
        if (!to) return err("bad to");
        // The target is passed on as any string; its form as an id is not checked here.
        return ClientMsg{Connect{std::move(*to)}};
    }
    if (t->tag == "close") {
        if (!f[0]) return err("missing sid");
        auto sid = json::as_u32(*f[0]);
        if (!sid) return err("bad sid");
        return ClientMsg{Close{*sid}};
    }
    // Only presence is left, since `tagged` lets four tags through. A new tag needs its own branch
    // above this line, or it would be read as a presence request.
    if (!f[0] || !f[0]->is_array()) return err("bad ids");
    PresenceAsk p;
    for (const auto& item : f[0]->items) {
        // One entry that is not a string refuses the whole message. An empty list is fine, and
        // duplicates are kept.
        if (!item.is_string()) return err("bad ids");
        p.ids.push_back(item.str);
    }
    return ClientMsg{std::move(p)};
}

std::string_view close_reason_text(CloseReason r) {
    return kCloseReasons[static_cast<std::size_t>(r)];
}
std::string_view error_code_text(ErrorCode c) {
    return kErrorCodes[static_cast<std::size_t>(c)];
}

// The match is exact, so "Peer" finds nothing; the index found is the enum value.
std::optional<CloseReason> close_reason_from(std::string_view s) {
    for (std::size_t i = 0; i < kCloseReasons.size(); ++i)
        if (kCloseReasons[i] == s) return static_cast<CloseReason>(i);
    return std::nullopt;
}
std::optional<ErrorCode> error_code_from(std::string_view s) {
    for (std::size_t i = 0; i < kErrorCodes.size(); ++i)
        if (kErrorCodes[i] == s) return static_cast<ErrorCode>(i);
    return std::nullopt;
}

namespace {
// Leaves the object open: the caller adds each further field with a leading comma, then the
// closing brace.
std::string with_tag(std::string_view tag) {
    std::string s;
    s.reserve(128);
    s += "{\"t\":";
    json::append_string(s, tag);
    return s;
}
// For "paired" and 7 the result is {"t":"paired","sid":7}.
std::string sid_msg(std::string_view tag, std::uint32_t sid) {
    std::string s = with_tag(tag);
    s += ",\"sid\":";
    json::append_uint(s, sid);
    s += '}';
    return s;
}
}  // namespace

std::string welcome_json(std::string_view id, const std::optional<std::string>& token) {
    std::string s = with_tag("welcome");
    s += ",\"id\":";
    json::append_string(s, id);
    // Without a token the member is left out altogether, not written as null.
    if (token) {
        s += ",\"token\":";
        json::append_string(s, *token);
    }
    s += '}';
    return s;
}

std::string incoming_json(std::uint32_t sid) {
    return sid_msg("incoming", sid);
}
std::string paired_json(std::uint32_t sid) {
    return sid_msg("paired", sid);
}

std::string closed_json(std::uint32_t sid, CloseReason reason) {
    std::string s = with_tag("closed");
    s += ",\"sid\":";
    json::append_uint(s, sid);
    s += ",\"reason\":";
    json::append_string(s, close_reason_text(reason));
    s += '}';
    return s;
}

std::string presence_json(const std::vector<std::string>& online) {
    std::string s = with_tag("presence");
    s += ",\"online\":[";
    for (std::size_t i = 0; i < online.size(); ++i) {
        // The comma goes before every entry but the first, so an empty list gives "online":[].
        if (i) s += ',';
        json::append_string(s, online[i]);
    }
    s += "]}";
    return s;
}

std::string error_json(std::optional<std::uint32_t> sid, ErrorCode code) {
    std::string s = with_tag("error");
    s += ",\"sid\":";
    // Unlike the welcome's token, this member is always present; null marks an error that belongs
    // to no session.
    if (sid)
        json::append_uint(s, *sid);
    else
        s += "null";
    s += ",\"code\":";
    json::append_string(s, error_code_text(code));
    s += '}';
    return s;
}

bool is_valid_id(std::string_view s) {
    // The length test comes first, so `s[0]` exists. The range is the one `Identities::issue`
    // draws from: 100000000 passes, 012345678 does not.
    if (s.size() != 9 || s[0] < '1' || s[0] > '9') return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace tavro::relay
