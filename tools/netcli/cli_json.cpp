/*
 * Translates between single JSON lines and the client's command and event variants. On the way in,
 * the line is parsed to a tree, its one outer member is split into a name and a body, the name
 * picks the command, and a field reader pulls typed values out of the body. The reader notes a
 * failure instead of stopping, so a command may be half filled with defaults until its error has
 * been checked. On the way out, a visitor picks the encoder for the variant held, and a small
 * builder appends members to a string in call order. Nothing is kept between calls.
 */
#include "tools/netcli/cli_json.h"

#include <limits>

#include "common/json.h"
#include "common/overload.h"

namespace tavro::netcli {

namespace {

// Linear search, so on a repeated key the first one wins. Null means the key is absent; the
// pointer leads into obj and lasts no longer than it does.
const json::Value* field(const json::Value& obj, std::string_view name) {
    for (const auto& [k, v] : obj.members)
        if (k == name) return &v;
    return nullptr;
}

// Typed access to the fields of one object. A getter that finds its field absent or of the wrong
// kind records the failure and returns an empty or zero value, so that a whole command can be
// built in one expression. Whoever uses the values must check error first. Fields that are not
// asked for are ignored, and obj must outlive the reader.
struct Reader {
    const json::Value& obj;
    std::string error;

    std::string str(std::string_view name) {
        const json::Value* v = field(obj, name);
        auto s = v ? json::as_string(*v) : std::nullopt;
        if (!s) fail(name);
        return s.value_or("");
    }
    bool boolean(std::string_view name) {
        const json::Value* v = field(obj, name);
        auto b = v ? json::as_bool(*v) : std::nullopt;
        if (!b) fail(name);
        return b.value_or(false);
    }
    // An oversized number is recorded as a failure but still returned, and the narrower getters
    // then cut it down. With "x":70000, u16 passes max 65535, the failure is noted and the cast
    // yields 4464; that value is harmless only because the parse functions refuse the item once
    // error is set.
    std::uint64_t uint(std::string_view name, std::uint64_t max) {
        const json::Value* v = field(obj, name);
        auto n = v ? json::as_u64(*v) : std::nullopt;
        if (!n || *n > max) fail(name);
        return n.value_or(0);
    }
    // Non-negative and negative numbers arrive as different kinds. A UInt is compared with hi
    // before its cast, so a huge value leaves n empty rather than wrapping to a negative one; hi
    // itself must therefore not be negative. For i16, 40000 fails at that first test, -120 passes
    // as NegInt, and -40000 fails against lo.
    std::int64_t sint(std::string_view name, std::int64_t lo, std::int64_t hi) {
        const json::Value* v = field(obj, name);
        std::optional<std::int64_t> n;
        if (v && v->kind == json::Kind::UInt && v->uint <= std::uint64_t(hi))
            n = std::int64_t(v->uint);
        if (v && v->kind == json::Kind::NegInt) n = v->sint;
        if (!n || *n < lo || *n > hi) fail(name);
        return n.value_or(0);
    }
    std::uint32_t u32(std::string_view name) {
        return static_cast<std::uint32_t>(uint(name, std::numeric_limits<std::uint32_t>::max()));
    }
    std::uint8_t u8(std::string_view name) { return static_cast<std::uint8_t>(uint(name, 255)); }
    std::uint16_t u16(std::string_view name) {
        return static_cast<std::uint16_t>(uint(name, 65535));
    }
    std::int16_t i16(std::string_view name) {
        return static_cast<std::int16_t>(sint(name, -32768, 32767));
    }
    void fail(std::string_view name) {
        // Keeps the first failure and drops later ones. Braced initialisers are evaluated left to
        // right, so the message names the first bad field in the order the getters are written.
        if (error.empty()) error = "missing or bad field \"" + std::string(name) + "\"";
    }
};

// {"Name":{...}}: the name and the body.
Result<std::pair<std::string, const json::Value*>> tagged(const json::Value& v) {
    // The order of these tests matters: members[0] may be read only once the size is known to be
    // 1. Both {} and an object with two variants are refused, as is a body that is not an object.
    if (v.kind != json::Kind::Object || v.members.size() != 1 ||
        v.members[0].second.kind != json::Kind::Object)
        return err("expected {\"Variant\":{...}}");
    // The name is copied but the body is a pointer into v, so the parsed tree must stay alive
    // while the body is read.
    return std::pair<std::string, const json::Value*>{v.members[0].first, &v.members[0].second};
}

// Decodes the nested item of a RemoteInput command, which has the same one-member shape as a
// command. Errors come back without the outer command's name. The flags "pressed" and "extended"
// are numbers here, not JSON booleans, and 0 to 255 is accepted for them.
Result<proto::RemoteInput> parse_input(const json::Value& v) {
    auto t = tagged(v);
    if (!t) return err(t.error());
    Reader r{*t->second, {}};
    proto::RemoteInput item;
    const std::string& name = t->first;
    if (name == "MouseMove")
        item = proto::input::MouseMove{r.u16("x"), r.u16("y")};
    else if (name == "MouseButton")
        item = proto::input::MouseButton{r.u8("button"), r.u8("pressed")};
    else if (name == "Wheel")
        item = proto::input::Wheel{r.i16("dx"), r.i16("dy")};
    else if (name == "Key")
        item = proto::input::Key{r.u8("extended"), r.u8("pressed"), r.u16("scan")};
    else
        return err("unknown input \"" + name + "\"");
    if (!r.error.empty()) return err(r.error);
    return item;
}

std::string_view connect_error_name(ConnectError c) {
    // Indexed by the enum's numeric value, so the order must follow the enumerators: value 2 gives
    // "Busy". A value past the end of the table gives "Unknown" instead of reading outside it.
    static constexpr std::string_view names[] = {
        "NotFound", "Offline",  "Busy",        "RateLimited",     "WrongPassword",
        "Denied",   "NoAnswer", "Unreachable", "VersionMismatch", "OpenRefused"};
    auto i = static_cast<std::size_t>(c);
    return i < std::size(names) ? names[i] : "Unknown";
}

std::string_view end_reason_name(EndReason e) {
    // Positional like the table above; inserting an enumerator in the middle of the enum without
    // doing the same here would shift the names after it.
    static constexpr std::string_view names[] = {"PeerEnded",    "EndedHere",     "PeerOffline",
                                                 "TimedOut",     "ProtocolError", "ConnectionLost",
                                                 "CaptureFailed"};
    auto i = static_cast<std::size_t>(e);
    return i < std::size(names) ? names[i] : "Unknown";
}

std::string_view relay_state_name(RelayState s) {
    switch (s) {
        case RelayState::Connecting:
            return "Connecting";
        case RelayState::Online:
            return "Online";
        case RelayState::Offline:
            return "Offline";
    }
    // Reached when the value matches none of the enumerators above, which a cast from an integer
    // can produce.
    return "Unknown";
}

// Writes {"Name":{k:v,...}} from a list of already encoded members.
class Obj {
  public:
    // Opens both the outer object and the body, which done() closes with two braces.
    // Obj("MouseMove").u("x", 3).u("y", 4).done() gives {"MouseMove":{"x":3,"y":4}}. The setters
    // return the builder for chaining and do not look for repeated keys.
    explicit Obj(std::string_view name) {
        out_ = "{";
        json::append_string(out_, name);
        out_ += ":{";
    }
    Obj& u(std::string_view k, std::uint64_t v) {
        key(k);
        json::append_uint(out_, v);
        return *this;
    }
    // Separate from u because a negative value passed as unsigned would be written as a huge
    // positive number.
    Obj& i(std::string_view k, std::int64_t v) {
        key(k);
        out_ += std::to_string(v);
        return *this;
    }
    Obj& b(std::string_view k, bool v) {
        key(k);
        out_ += v ? "true" : "false";
        return *this;
    }
    Obj& s(std::string_view k, std::string_view v) {
        key(k);
        json::append_string(out_, v);
        return *this;
    }
    // Inserts v as it stands, without quotes or escaping, so the caller must pass complete, valid
    // JSON, such as an array.
    Obj& raw(std::string_view k, std::string_view v) {
        key(k);
        out_ += v;
        return *this;
    }
    std::string done() { return out_ + "}}"; }

  private:
    void key(std::string_view k) {
        if (!first_) out_ += ',';
        first_ = false;
        json::append_string(out_, k);
        out_ += ':';
    }
    std::string out_;
    bool first_ = true;
};

}  // namespace

// Parses one line into a command, or returns the first error met on the way. The parsed tree is
// held in a local for the whole call because the body pointer and the reader refer into it.
// Command names are matched exactly, including case.
Result<NetCmd> parse_command(std::string_view line) {
    auto parsed = json::parse(line);
    if (!parsed) return err(parsed.error());
    auto t = tagged(*parsed);
    if (!t) return err(t.error());
    const std::string& name = t->first;
    Reader r{*t->second, {}};
    NetCmd out;
    if (name == "Connect") {
        out =
            cmd::Connect{r.str("id"), r.str("password"), r.str("name"), r.boolean("want_control")};
    } else if (name == "Answer") {
        out = cmd::Answer{r.u32("sid"), r.boolean("accept"), r.boolean("control")};
    } else if (name == "RemoteInput") {
        // A bad sid is only noted in the reader at this point. If the item is bad as well, the
        // item's error is the one returned, because those checks leave the function before the
        // reader's error is looked at.
        const std::uint32_t sid = r.u32("sid");
        const json::Value* item = field(*t->second, "item");
        if (!item) return err("missing or bad field \"item\"");
        auto in = parse_input(*item);
        if (!in) return err(in.error());
        out = cmd::RemoteInput{sid, *in};
    } else if (name == "Chat") {
        out = cmd::Chat{r.str("text"), r.u32("sid")};
    } else if (name == "Disconnect") {
        out = cmd::Disconnect{r.u32("sid")};
    } else if (name == "SetPassword") {
        out = cmd::SetPassword{r.str("text")};
    } else if (name == "AllowOpen") {
        out = cmd::AllowOpen{r.boolean("value")};
    } else if (name == "Presence") {
        const json::Value* ids = field(*t->second, "ids");
        // Arrays are outside what the reader handles, so they are checked by hand with the same
        // wording. An empty array is accepted and gives an empty list; a single element that is
        // not a string refuses the whole command.
        if (!ids || ids->kind != json::Kind::Array) return err("missing or bad field \"ids\"");
        cmd::Presence p;
        for (const auto& v : ids->items) {
            auto s = json::as_string(v);
            if (!s) return err("missing or bad field \"ids\"");
            p.ids.push_back(*s);
        }
        out = std::move(p);
    } else if (name == "Shutdown") {
        // Takes no fields, yet the line still needs an object as body: {"Shutdown":{}}.
        out = cmd::Shutdown{};
    } else {
        return err("unknown command \"" + name + "\"");
    }
    // The one place where failures noted by this reader turn into a refusal; a new branch that
    // uses the getters must still reach it.
    if (!r.error.empty()) return err(r.error);
    return out;
}

std::string input_json(const proto::RemoteInput& item) {
    // The visitor must accept every alternative of the variant, so a new input type without a
    // lambda here fails to compile.
    return std::visit(
        Overload{
            [](const proto::input::MouseMove& m) {
                return Obj("MouseMove").u("x", m.x).u("y", m.y).done();
            },
            [](const proto::input::MouseButton& m) {
                return Obj("MouseButton").u("button", m.button).u("pressed", m.pressed).done();
            },
            [](const proto::input::Wheel& m) {
                return Obj("Wheel").i("dx", m.dx).i("dy", m.dy).done();
            },
            [](const proto::input::Key& m) {
                return Obj("Key")
                    .u("extended", m.extended)
                    .u("pressed", m.pressed)
                    .u("scan", m.scan)
                    .done();
            },
        },
        item);
}

std::string event_json(const NetEvent& e) {
    return std::visit(
        Overload{
            [](const ev::Relay& m) {
                return Obj("Relay")
                    .s("state", relay_state_name(m.status.state))
                    .s("text", m.status.text)
                    .done();
            },
            [](const ev::OutgoingProgress& m) {
                // The phase is written as its number, unlike the error and end codes, which are
                // written as names.
                return Obj("OutgoingProgress")
                    .u("sid", m.sid)
                    .u("phase", std::uint8_t(m.phase))
                    .done();
            },
            [](const ev::ConnectFailed& m) {
                return Obj("ConnectFailed").s("code", connect_error_name(m.code)).done();
            },
            [](const ev::IncomingRequest& m) {
                return Obj("IncomingRequest")
                    .u("sid", m.sid)
                    .b("want_control", m.want_control)
                    .s("name", m.name)
                    .s("sas", m.sas)
                    .done();
            },
            [](const ev::PasswordSession& m) {
                return Obj("PasswordSession")
                    .u("sid", m.sid)
                    .b("control", m.control)
                    .s("name", m.name)
                    .done();
            },
            [](const ev::Sas& m) { return Obj("Sas").u("sid", m.sid).s("text", m.text).done(); },
            [](const ev::SessionStarted& m) {
                return Obj("SessionStarted")
                    .u("sid", m.sid)
                    .b("host", m.host)
                    .b("control", m.control)
                    .u("width", m.width)
                    .u("height", m.height)
                    .done();
            },
            [](const ev::FrameReady& m) {
                return Obj("FrameReady")
                    .u("sid", m.sid)
                    .u("seq", m.frame.seq)
                    .u("width", m.frame.width)
                    .u("height", m.frame.height)
                    .u("tiles", m.frame.tiles.size())
                    .u("decode_us", m.frame.decode_us)
                    .done();
            },
            [](const ev::ChatReceived& m) {
                return Obj("ChatReceived").u("sid", m.sid).s("text", m.text).done();
            },
            [](const ev::SessionEnded& m) {
                return Obj("SessionEnded")
                    .u("sid", m.sid)
                    .s("code", end_reason_name(m.code))
                    .done();
            },
            [](const ev::PasswordRenewed& m) {
                return Obj("PasswordRenewed").s("password", m.password).done();
            },
            [](const ev::Presence& m) {
                std::string list = "[";
                // The array is built by hand with a comma before each element but the first, so an
                // empty list comes out as [] and two names as ["a","b"].
                for (std::size_t i = 0; i < m.online.size(); ++i) {
                    if (i) list += ',';
                    json::append_string(list, m.online[i]);
                }
                return Obj("Presence").raw("online", list + "]").done();
            },
            [](const ev::PeerCaps& m) {
                return Obj("PeerCaps").u("sid", m.sid).u("features", m.features).done();
            },
            [](const ev::CursorShape& m) {
                return Obj("CursorShape")
                    .u("sid", m.sid)
                    .u("id", m.id)
                    .u("w", m.w)
                    .u("h", m.h)
                    .u("hot_x", m.hot_x)
                    .u("hot_y", m.hot_y)
                    .done();
            },
            [](const ev::CursorPos& m) {
                return Obj("CursorPos")
                    .u("sid", m.sid)
                    .b("visible", m.visible)
                    .u("x", m.x)
                    .u("y", m.y)
                    .u("shape", m.shape)
                    .done();
            },
        },
        e);
}

}  // namespace tavro::netcli
