/*
 * Introduces relay clients to each other and forwards binary frames between the two members of a
 * session. A connection enters through attach(), gains an identity with a hello in on_text(), and
 * can then ask for sessions, which pair() creates and end_session() removes. clients_, online_ and
 * sessions_ refer to each other, and each session is also listed in the `sids` of both members, so
 * they must change together; detach() undoes all of it for one connection. control() inspects this
 * state and arms one-off faults that later hellos, connects and frames use up. No method here
 * takes a lock, so calls must not overlap.
 */
#include "tools/relay/hub.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace tavro::relay {

namespace {

// Logs carry kinds, sids, ids and sizes; never tokens or payloads.
void log_line(const std::string& s) {
    // RelayProcess reads control replies from the relay's stdout, so a log line printed there
    // would be taken for a reply.
    std::fprintf(stderr, "[relay] %s\n", s.c_str());
}

// The whole word must be a decimal number that fits: "12x", "-1", an empty word and "4294967296"
// all give nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    std::uint32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Needs at least four bytes, which on_binary checks first. The bytes 00 00 01 02 give 258.
std::uint32_t read_be32(const Bytes& b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
}

// Splits off the first blank-separated word.
std::string_view next_word(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Leading blanks go, but only one blank is removed after the word, so further spacing stays in
    // `rest`; the raw commands rely on that. When no word is left the result is empty.
    std::size_t sp = rest.find(' ');
    std::string_view w = rest.substr(0, sp);
    rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
    return w;
}

}  // namespace

Hub::Hub(Identities ids, HubOptions options) : ids_(std::move(ids)), opt_(options) {}

// The hub keeps the bare pointer and never deletes it, so `peer` must stay valid until detach().
// No id is set yet, so the connection counts as not greeted. Since conn_of() returns 0 for
// "nobody", 0 must never be handed out here.
ConnId Hub::attach(Peer* peer) {
    ConnId id = next_conn_++;
    clients_[id].peer = peer;
    return id;
}

// Also false for a connection whose identity has moved to a newer one, because on_hello clears its
// id.
bool Hub::greeted(ConnId conn) const {
    auto it = clients_.find(conn);
    return it != clients_.end() && !it->second.id.empty();
}

ConnId Hub::conn_of(std::string_view id) const {
    auto it = online_.find(id);
    return it == online_.end() ? 0 : it->second;
}

void Hub::send(ConnId conn, std::string text) {
    auto it = clients_.find(conn);
    if (it != clients_.end()) it->second.peer->send_text(std::move(text));
}

void Hub::send_error(ConnId conn, std::optional<std::uint32_t> sid, ErrorCode code) {
    log_line("conn " + std::to_string(conn) + " error " + std::string(error_code_text(code)) +
             (sid ? " sid=" + std::to_string(*sid) : ""));
    send(conn, error_json(sid, code));
}

// Sessions end first, while the client entry still exists, because end_session looks up both
// members in clients_.
void Hub::detach(ConnId conn) {
    auto it = clients_.find(conn);
    if (it == clients_.end()) return;
    // A copy, because end_session erases from the original set during the loop.
    std::set<std::uint32_t> sids = it->second.sids;
    for (auto sid : sids) end_session(sid, conn, CloseReason::Offline);
    // Connects still on hold for this connection are forgotten, so releasing the hold does not try
    // them.
    std::erase_if(held_, [&](const auto& h) { return h.first == conn; });
    if (!it->second.id.empty()) {
        auto o = online_.find(it->second.id);
        // The online entry is removed only if it still points to this connection, so a newer
        // holder of the identity stays online.
        if (o != online_.end() && o->second == conn) online_.erase(o);
        log_line("gone id=" + it->second.id + " conn " + std::to_string(conn));
    }
    clients_.erase(it);
}

void Hub::on_text(ConnId conn, std::string_view text) {
    auto it = clients_.find(conn);
    if (it == clients_.end()) return;
    Client& c = it->second;
    auto msg = parse_client_msg(text);
    if (!msg) {
        log_line("conn " + std::to_string(conn) +
                 " unreadable text size=" + std::to_string(text.size()));
        send_error(conn, std::nullopt, ErrorCode::Proto);
        return;
    }
    if (auto* h = std::get_if<Hello>(&*msg)) {
        on_hello(conn, c, *h);
        return;
    }
    // Everything except a hello needs an identity. This also stops a replaced connection that is
    // still delivering messages.
    if (c.id.empty()) {
        send_error(conn, std::nullopt, ErrorCode::Proto);
        return;
    }
    if (auto* m = std::get_if<Connect>(&*msg)) {
        on_connect(conn, c, *m);
    } else if (auto* m = std::get_if<Close>(&*msg)) {
        on_close(conn, c, m->sid);
    } else if (auto* m = std::get_if<PresenceAsk>(&*msg)) {
        // The answer lists the online ids among those asked, in the order asked. An unknown id is
        // left out just like an offline one.
        std::vector<std::string> online;
        for (const auto& id : m->ids)
            if (conn_of(id)) online.push_back(id);
        log_line("presence id=" + c.id + " asked=" + std::to_string(m->ids.size()) +
                 " online=" + std::to_string(online.size()));
        send(conn, presence_json(online));
    }
}

void Hub::on_hello(ConnId conn, Client& c, const Hello& h) {
    // A greeted connection cannot say hello again, and version 1 is the only one accepted.
    if (!c.id.empty() || h.v != 1) {
        send_error(conn, std::nullopt, ErrorCode::Proto);
        return;
    }
    // The hook is cleared before it acts, so it affects one hello only. The connection stays
    // without an identity; mode "ignore" matches no branch below, so the client simply gets no
    // answer.
    if (next_hello_) {
        HelloHook hook = std::move(*next_hello_);
        next_hello_.reset();
        log_line("conn " + std::to_string(conn) + " hello hook " + hook.mode);
        if (hook.mode == "error") {
            // control() accepts the "error" mode only with a code that parses, so the dereference
            // holds.
            send_error(conn, std::nullopt, *error_code_from(hook.arg));
        } else if (hook.mode == "raw") {
            send(conn, hook.arg);
        } else if (hook.mode == "close") {
            c.peer->close_ws();
        } else if (hook.mode == "drop") {
            c.peer->drop();
        }
        return;
    }
    std::string id;
    std::optional<std::string> token;
    if (h.token) {
        auto known = ids_.lookup(*h.token);
        if (!known) {
            log_line("conn " + std::to_string(conn) + " hello refused");
            send_error(conn, std::nullopt, ErrorCode::BadToken);
            return;
        }
        id = std::move(*known);
    } else {
        // New identities are limited by a sliding window shared by all connections. With a window
        // of 60 seconds, say, an entry made at second 5 stops counting at second 65.
        const auto now = std::chrono::steady_clock::now();
        while (!new_identities_.empty() &&
               now - new_identities_.front() >= opt_.new_identity_window)
            new_identities_.pop_front();
        if (ids_.size() >= opt_.max_identities ||
            new_identities_.size() >= opt_.new_identities_per_window) {
            send_error(conn, std::nullopt, ErrorCode::RateLimited);
            return;
        }
        // Recorded before the attempt, so an issue that fails still uses up part of the allowance.
        new_identities_.push_back(now);
        std::string save_error;
        auto issued = ids_.issue(&save_error);
        if (!issued) {
            log_line("cannot issue identity: " + issued.error());
            send_error(conn, std::nullopt, ErrorCode::Proto);
            return;
        }
        // A failed save is only logged; the client still receives its new identity.
        if (!save_error.empty()) log_line("state not saved: " + save_error);
        id = issued->id;
        token = std::move(issued->token);
    }
    // The same identity on a new connection replaces the old one.
    if (ConnId old = conn_of(id)) {
        log_line("replaced id=" + id + " conn " + std::to_string(old));
        auto& oc = clients_.at(old);
        // Copied because end_session shrinks the original. The old connection is the excepted
        // member, so only the other side of each session is told.
        std::set<std::uint32_t> sids = oc.sids;
        for (auto sid : sids) end_session(sid, old, CloseReason::Offline);
        // With its id cleared, the old connection's later detach() leaves the new online entry
        // alone, and whatever it still sends as a client is refused.
        oc.id.clear();
        oc.peer->drop();
    }
    c.id = id;
    online_[id] = conn;
    log_line("welcome id=" + id + " conn " + std::to_string(conn) + (token ? " new" : ""));
    send(conn, welcome_json(id, token));
}

// The checks run in a fixed order: rate limit, armed error, hold, then pairing. An attempt refused
// by the rate limit is not recorded, while one that passes it counts even if a later step fails.
void Hub::on_connect(ConnId conn, Client& c, const Connect& m) {
    auto now = std::chrono::steady_clock::now();
    while (!c.connects.empty() && now - c.connects.front() >= opt_.connect_window)
        c.connects.pop_front();
    if (c.connects.size() >= opt_.connects_per_window) {
        send_error(conn, std::nullopt, ErrorCode::RateLimited);
        return;
    }
    c.connects.push_back(now);
    if (next_connect_error_) {
        ErrorCode code = *next_connect_error_;
        next_connect_error_.reset();
        send_error(conn, std::nullopt, code);
        return;
    }
    if (hold_) {
        if (held_.size() >= opt_.max_held_connects) {
            send_error(conn, std::nullopt, ErrorCode::RateLimited);
            return;
        }
        log_line("connect held id=" + c.id);
        // Stores the connection number and not a reference, since the client may be gone when the
        // hold ends.
        held_.emplace_back(conn, m.to);
        return;
    }
    pair(conn, m.to);
}

// Looks the caller up again because a held connect runs long after on_connect saw it, when the
// connection may have lost its identity.
void Hub::pair(ConnId conn, const std::string& to) {
    auto it = clients_.find(conn);
    if (it == clients_.end() || it->second.id.empty()) return;
    Client& c = it->second;
    // An id that is malformed or was never issued gives NotFound; a known one without a connection
    // gives Offline below.
    if (!is_valid_id(to) || !ids_.known(to)) {
        send_error(conn, std::nullopt, ErrorCode::NotFound);
        return;
    }
    ConnId callee = conn_of(to);
    if (!callee) {
        send_error(conn, std::nullopt, ErrorCode::Offline);
        return;
    }
    Client& peer = clients_.at(callee);
    // Calling oneself is answered as busy. The session limit applies to both sides, so a full
    // callee also refuses a caller that has room.
    if (callee == conn || c.sids.size() >= opt_.max_sessions_per_client ||
        peer.sids.size() >= opt_.max_sessions_per_client) {
        send_error(conn, std::nullopt, ErrorCode::Busy);
        return;
    }
    auto sid = new_sid();
    if (!sid) {
        send_error(conn, std::nullopt, ErrorCode::Busy);
        return;
    }
    // The session and both `sids` entries are written before either side is told, so a frame or
    // close sent in answer finds them.
    sessions_[*sid] = Session{conn, callee};
    c.sids.insert(*sid);
    peer.sids.insert(*sid);
    log_line("pair sid=" + std::to_string(*sid) + " caller=" + c.id + " callee=" + to);
    // The callee hears of the session before any frame of it can reach it.
    send(callee, incoming_json(*sid));
    send(conn, paired_json(*sid));
}

// Draws random ids until one is neither 0 nor in use, and gives up after 100 tries or when the
// system has no random bytes. pair() reports both cases as busy.
std::optional<std::uint32_t> Hub::new_sid() const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint8_t r[4];
        if (!os_random(r)) return std::nullopt;
        std::uint32_t sid = (std::uint32_t{r[0]} << 24) | (std::uint32_t{r[1]} << 16) |
                            (std::uint32_t{r[2]} << 8) | r[3];
        if (sid != 0 && !sessions_.count(sid)) return sid;
    }
    return std::nullopt;
}

// Checking the client's own `sids` also means that it can close only sessions it belongs to.
void Hub::on_close(ConnId conn, Client& c, std::uint32_t sid) {
    // A close for a session that is already over crosses our own closed: ignore it, an
    // error here would make the client drop its whole connection.
    if (!c.sids.count(sid)) return;
    log_line("close sid=" + std::to_string(sid) + " by id=" + c.id);
    end_session(sid, conn, CloseReason::Peer);
}

// Drops the session from each table and tells both members except `except`, usually the one that
// caused the end. The entry is copied and erased first, so a second call for the same sid does
// nothing.
void Hub::end_session(std::uint32_t sid, std::optional<ConnId> except, CloseReason reason) {
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return;
    Session s = it->second;
    sessions_.erase(it);
    // Unused fault counts go too, or a later session given the same sid would inherit them.
    tamper_.erase(sid);
    replay_.erase(sid);
    log_line("closed sid=" + std::to_string(sid) +
             " reason=" + std::string(close_reason_text(reason)));
    for (ConnId member : {s.caller, s.callee}) {
        auto c = clients_.find(member);
        if (c == clients_.end()) continue;
        // The excepted member also loses the sid; only its closed message is skipped.
        c->second.sids.erase(sid);
        if (except && *except == member) continue;
        c->second.peer->send_text(closed_json(sid, reason));
    }
}

// Returns the peer the frame was passed to, or null when it was dropped. The frame goes on whole,
// with its four-byte sid in front.
Peer* Hub::on_binary(ConnId conn, std::shared_ptr<Bytes> data) {
    if (data->size() < 4) return nullptr;
    std::uint32_t sid = read_be32(*data);
    auto it = sessions_.find(sid);
    // Frames go only between the two members of their session.
    if (it == sessions_.end() || (it->second.caller != conn && it->second.callee != conn)) {
        if (opt_.verbose)
            log_line("drop frame sid=" + std::to_string(sid) +
                     " size=" + std::to_string(data->size()));
        return nullptr;
    }
    ConnId to = it->second.caller == conn ? it->second.callee : it->second.caller;
    if (auto t = tamper_.find(sid); t != tamper_.end()) {
        // Flips the lowest bit of the last byte in place, so 0x10 becomes 0x11. A frame of just
        // four bytes is left as it is, since its last byte belongs to the sid, but it still uses
        // up one count.
        if (data->size() > 4) data->back() ^= 0x01;
        log_line("tampered sid=" + std::to_string(sid) + " size=" + std::to_string(data->size()));
        if (--t->second == 0) tamper_.erase(t);
    }
    int copies = 1;
    if (auto r = replay_.find(sid); r != replay_.end()) {
        // Replay comes after tampering, so a frame subject to both is sent twice with the same
        // altered byte.
        copies = 2;
        log_line("replayed sid=" + std::to_string(sid) + " size=" + std::to_string(data->size()));
        if (--r->second == 0) replay_.erase(r);
    }
    if (opt_.verbose)
        log_line("frame sid=" + std::to_string(sid) + " size=" + std::to_string(data->size()));
    // From here on the bytes are const, so all changes must come before this. Both copies share
    // one buffer.
    std::shared_ptr<const Bytes> frame = std::move(data);
    // The lookup cannot miss: detach() ends a client's sessions before removing the client.
    auto& peer = *clients_.at(to).peer;
    for (int i = 0; i < copies; ++i) peer.send_binary(frame);
    return &peer;
}

// Takes a command word followed by blank-separated arguments. Replies start with "ok" or "error",
// and a rejected command changes nothing.
std::string Hub::control(std::string_view line) {
    std::string_view rest = line;
    std::string_view cmd = next_word(rest);
    auto client_arg = [&](std::string_view w) -> Client* {
        ConnId c = conn_of(w);
        return c ? &clients_.at(c) : nullptr;
    };
    if (cmd == "ping") return "ok";
    if (cmd == "clients") {
        std::string out = "ok";
        for (const auto& [id, conn] : online_) out += " " + id;
        return out;
    }
    // Each entry reads sid:caller>callee, so a session 7 from a to b is listed as "7:a>b".
    if (cmd == "sessions") {
        std::string out = "ok";
        for (const auto& [sid, s] : sessions_)
            out += " " + std::to_string(sid) + ":" + clients_.at(s.caller).id + ">" +
                   clients_.at(s.callee).id;
        return out;
    }
    if (cmd == "drop" || cmd == "close" || cmd == "mute") {
        Client* c = client_arg(next_word(rest));
        if (!c) return "error no such client";
        // The client's id is logged after these calls, so a peer must not call detach() from
        // inside them.
        if (cmd == "drop") c->peer->drop();
        if (cmd == "close") c->peer->close_ws();
        if (cmd == "mute") c->peer->mute();
        log_line("control " + std::string(cmd) + " id=" + c->id);
        return "ok";
    }
    if (cmd == "tamper" || cmd == "replay") {
        auto sid = parse_u32(next_word(rest));
        if (!sid || !sessions_.count(*sid)) return "error no such session";
        // The count starts at 0 and grows by one per command, so three "tamper 7" commands alter
        // the next three frames of session 7, from either side.
        ++(cmd == "tamper" ? tamper_ : replay_)[*sid];
        return "ok";
    }
    if (cmd == "error") {
        ConnId c = conn_of(next_word(rest));
        auto code = error_code_from(next_word(rest));
        if (!c) return "error no such client";
        if (!code) return "error bad code";
        std::optional<std::uint32_t> sid;
        // The sid is optional, but a word that is present must parse.
        if (auto w = next_word(rest); !w.empty()) {
            sid = parse_u32(w);
            if (!sid) return "error bad sid";
        }
        send_error(c, sid, *code);
        return "ok";
    }
    if (cmd == "raw") {
        ConnId c = conn_of(next_word(rest));
        if (!c) return "error no such client";
        log_line("control raw size=" + std::to_string(rest.size()));
        // Sent without any parsing, inner and trailing blanks included, so a test can deliver
        // malformed messages.
        send(c, std::string(rest));
        return "ok";
    }
    if (cmd == "end") {
        auto sid = parse_u32(next_word(rest));
        auto reason = close_reason_from(next_word(rest));
        if (!sid || !sessions_.count(*sid)) return "error no such session";
        if (!reason) return "error bad reason";
        // With no excepted member, both sides receive the closed message.
        end_session(*sid, std::nullopt, *reason);
        return "ok";
    }
    if (cmd == "hello") {
        std::string_view mode = next_word(rest);
        // For "raw", the rest of the line is kept word for word as the text to send in place of a
        // welcome.
        HelloHook hook{std::string(mode), std::string(rest)};
        if (mode == "error") {
            hook.arg = std::string(next_word(rest));
            if (!error_code_from(hook.arg)) return "error bad code";
        } else if (mode != "raw" && mode != "close" && mode != "drop" && mode != "ignore") {
            return "error bad hello mode";
        }
        // Only one hook can be waiting; arming another replaces it.
        next_hello_ = std::move(hook);
        return "ok";
    }
    if (cmd == "connect") {
        if (next_word(rest) != "error") return "error bad connect hook";
        auto code = error_code_from(next_word(rest));
        if (!code) return "error bad code";
        next_connect_error_ = *code;
        return "ok";
    }
    if (cmd == "hold") {
        std::string_view w = next_word(rest);
        if (w == "on") {
            hold_ = true;
        } else if (w == "off") {
            hold_ = false;
            // The list is moved out first, so pairing works on a separate copy. Held connects go
            // straight to pair() in order of arrival, without being counted against the rate limit
            // again or meeting an armed connect error.
            auto held = std::move(held_);
            held_.clear();
            for (auto& [conn, to] : held) pair(conn, to);
        } else {
            return "error bad hold";
        }
        return "ok";
    }
    return "error unknown command";
}

}  // namespace tavro::relay
