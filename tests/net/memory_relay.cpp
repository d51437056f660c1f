/*
 * Runs a relay inside the test process, with queues in place of sockets. A link's send goes
 * straight into the hub, which answers JSON text as control messages and passes binary frames to
 * the other end of the session named in their first four bytes; what the hub sends waits in the
 * receiver's inbox until recv takes it. The hub's mutex guards its tables and each connection's id
 * and session set, while a connection's own mutex guards its inbox and flags. Where both are held,
 * the hub's is taken first. Tests cause failures through control lines, kill and restart.
 */
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "common/crypto.h"
#include "common/json.h"
#include "tests/net/test_relay.h"

namespace tavro::testing {

namespace {

// Shared by the hub and the client's link, so it stays valid for a link whose connection the hub
// has already dropped.
struct Conn {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<net::WsMessage> inbox;
    bool closed = false;
    bool muted = false;
    std::string id;
    std::set<std::uint32_t> sids;

    // A message for a closed or muted connection vanishes without telling the sender. A muted
    // client can still send, but hears nothing back, not even pongs.
    void push(net::WsMessage m) {
        std::lock_guard lk(mu);
        if (closed || muted) return;
        inbox.push_back(std::move(m));
        cv.notify_all();
    }
    // Messages queued and not yet read are lost too, so the next recv reports the reset at once.
    void end() {
        std::lock_guard lk(mu);
        closed = true;
        inbox.clear();
        cv.notify_all();
    }
};

// Absent and not a string both give an empty string, so a hello with such a token counts as a new
// client.
std::string member(const json::Value& v, std::string_view key) {
    for (auto& [k, val] : v.members)
        if (k == key) return val.kind == json::Kind::String ? val.str : std::string();
    return {};
}
// The result points into `v` and must not outlive it; null when the key is absent.
const json::Value* member_value(const json::Value& v, std::string_view key) {
    for (auto& [k, val] : v.members)
        if (k == key) return &val;
    return nullptr;
}

class MemoryRelay final : public TestRelay, public std::enable_shared_from_this<MemoryRelay> {
  public:
    std::string url() const override { return "wss://memory.relay/"; }
    RelayConnector connector() override;
    std::string control(std::string_view line) override;
    // Tokens and known ids survive; only restart can drop them. Setting down_ under the lock that
    // a connecting client also takes means no connection slips past the loop.
    void kill() override {
        std::lock_guard lk(mu_);
        down_ = true;
        for (auto& c : conns_) c->end();
        conns_.clear();
        online_.clear();
        sessions_.clear();
    }
    bool restart(bool keep_identities) override {
        std::lock_guard lk(mu_);
        down_ = false;
        // After this an old token gets bad_token and an old id not_found. The id and sid counters
        // run on, so new clients do not get numbers used before.
        if (!keep_identities) {
            tokens_.clear();
            known_.clear();
        }
        return true;
    }

    void on_send(const std::shared_ptr<Conn>& c, net::WsMessage m);
    void gone(const std::shared_ptr<Conn>& c);

  private:
    struct Sess {
        std::shared_ptr<Conn> caller, callee;
    };
    void text(const std::shared_ptr<Conn>& c, const std::string& s) { c->push(net::WsText{s}); }
    void error(const std::shared_ptr<Conn>& c, std::string_view code) {
        text(c, R"({"t":"error","code":")" + std::string(code) + R"("})");
    }
    void pair(const std::shared_ptr<Conn>& c, const std::string& to);
    void end_session(std::uint32_t sid, const Conn* except, std::string_view reason);
    void on_text(const std::shared_ptr<Conn>& c, const std::string& s);

    std::mutex mu_;
    bool down_ = false;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::map<std::string, std::string> tokens_;  // token -> id
    // Ids handed out, online or not; this is what tells offline from not_found.
    std::set<std::string> known_;
    std::map<std::string, std::shared_ptr<Conn>> online_;
    std::map<std::uint32_t, Sess> sessions_;
    // Per sid, how many of the coming binary frames, in either direction, to alter or to deliver
    // twice.
    std::map<std::uint32_t, int> tamper_, replay_;
    std::optional<std::string> connect_error_;
    bool hold_ = false;
    std::vector<std::pair<std::shared_ptr<Conn>, std::string>> held_;
    std::uint32_t next_id_ = 700000001, next_sid_ = 0x10203;
};

class MemoryLink final : public net::WsLink {
  public:
    MemoryLink(std::shared_ptr<MemoryRelay> hub, std::shared_ptr<Conn> c)
        : hub_(std::move(hub)), c_(std::move(c)) {}
    ~MemoryLink() override { hub_->gone(c_); }
    Status send(net::WsMessage m) override {
        {
            // Released before the hub is called: the hub may lock this same connection, as when it
            // answers a ping, and holding the lock across the call would deadlock.
            std::lock_guard lk(c_->mu);
            if (c_->closed) return err("write: broken pipe");
        }
        hub_->on_send(c_, std::move(m));
        return {};
    }
    net::RecvOutcome recv() override {
        std::unique_lock lk(c_->mu);
        // Wakes for a message, for the end, or after wait_; running out of time is RecvNothing,
        // not a failure.
        c_->cv.wait_for(lk, wait_, [&] { return !c_->inbox.empty() || c_->closed; });
        if (!c_->inbox.empty()) {
            auto m = std::move(c_->inbox.front());
            c_->inbox.pop_front();
            return net::RecvMessage{std::move(m)};
        }
        if (c_->closed) return net::RecvFailed{"read: connection reset by peer"};
        return net::RecvNothing{};
    }
    void set_read_timeout(std::chrono::milliseconds w) override { wait_ = w; }
    bool is_tls() const override { return true; }

  private:
    std::shared_ptr<MemoryRelay> hub_;
    std::shared_ptr<Conn> c_;
    std::chrono::milliseconds wait_{net::kWsSetupReadWait};
};

RelayConnector MemoryRelay::connector() {
    // Weak, so that a stored connector does not keep the hub alive; once the hub is gone,
    // connecting fails just as it does while the relay is down.
    std::weak_ptr<MemoryRelay> weak = shared_from_this();
    return [weak](const std::string&) -> Result<std::unique_ptr<net::WsLink>> {
        auto hub = weak.lock();
        if (!hub) return err("connect: connection refused");
        auto c = std::make_shared<Conn>();
        {
            std::lock_guard lk(hub->mu_);
            if (hub->down_) return err("connect: connection refused");
            hub->conns_.push_back(c);
        }
        return std::unique_ptr<net::WsLink>(std::make_unique<MemoryLink>(hub, c));
    };
}

// Called by the link's destructor, possibly after kill or drop has cleaned up, so each step must
// cope with finding nothing.
void MemoryRelay::gone(const std::shared_ptr<Conn>& c) {
    std::lock_guard lk(mu_);
    c->end();
    if (!c->id.empty()) {
        auto it = online_.find(c->id);
        // The client may have come back with its token before its old link went away; the id then
        // belongs to the newer connection and has to stay online.
        if (it != online_.end() && it->second == c) online_.erase(it);
    }
    // Loops over a copy because end_session erases from c->sids.
    for (auto sid : std::set<std::uint32_t>(c->sids)) end_session(sid, c.get(), "offline");
    std::erase(conns_, c);
}

// `except` is the end that closed or went away and is not told. A sid already ended does nothing,
// so nobody hears of an end twice.
void MemoryRelay::end_session(std::uint32_t sid, const Conn* except, std::string_view reason) {
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return;
    Sess s = it->second;
    sessions_.erase(it);
    for (auto& m : {s.caller, s.callee}) {
        m->sids.erase(sid);
        if (m.get() != except)
            text(m, R"({"t":"closed","sid":)" + std::to_string(sid) + R"(,"reason":")" +
                        std::string(reason) + R"("})");
    }
}

void MemoryRelay::pair(const std::shared_ptr<Conn>& c, const std::string& to) {
    if (!known_.count(to)) return error(c, "not_found");
    auto it = online_.find(to);
    if (it == online_.end()) return error(c, "offline");
    if (it->second == c) return error(c, "busy");
    const std::uint32_t sid = next_sid_++;
    sessions_[sid] = Sess{c, it->second};
    c->sids.insert(sid);
    it->second->sids.insert(sid);
    // Both messages go out under the hub's lock, so the callee has its incoming queued before any
    // frame the caller sends on the new sid.
    text(it->second, R"({"t":"incoming","sid":)" + std::to_string(sid) + "}");
    text(c, R"({"t":"paired","sid":)" + std::to_string(sid) + "}");
}

void MemoryRelay::on_text(const std::shared_ptr<Conn>& c, const std::string& s) {
    auto parsed = json::parse(s);
    if (!parsed || parsed->kind != json::Kind::Object) return error(c, "proto");
    const std::string t = member(*parsed, "t");
    if (t == "hello") {
        std::string token = member(*parsed, "token"), id;
        if (!token.empty()) {
            auto found = tokens_.find(token);
            if (found == tokens_.end()) return error(c, "bad_token");
            id = found->second;
            // A known token brings back its id, and the welcome then carries no token. An older
            // connection under the same id loses its place in online_ but is not closed.
            c->id = id;
            online_[id] = c;
            return text(c, R"({"t":"welcome","id":")" + id + R"("})");
        }
        id = std::to_string(next_id_++);
        Bytes raw(16);
        (void)os_random(raw);
        token.clear();
        // Two hex digits per byte, high half first: 0xa7 adds "a7", so 16 bytes make 32
        // characters.
        for (auto b : raw) token += "0123456789abcdef"[b >> 4], token += "0123456789abcdef"[b & 15];
        tokens_[token] = id;
        known_.insert(id);
        c->id = id;
        online_[id] = c;
        return text(c, R"({"t":"welcome","id":")" + id + R"(","token":")" + token + R"("})");
    }
    if (c->id.empty()) return error(c, "proto");
    if (t == "connect") {
        // The planted error serves one connect and is looked at before the hold, so it is answered
        // even while connects are held.
        if (connect_error_) {
            auto code = *connect_error_;
            connect_error_.reset();
            return error(c, code);
        }
        if (hold_) {
            held_.emplace_back(c, member(*parsed, "to"));
            return;
        }
        return pair(c, member(*parsed, "to"));
    }
    if (t == "close") {
        const json::Value* sid = member_value(*parsed, "sid");
        if (!sid) return error(c, "proto");
        auto n = json::as_u32(*sid);
        // A sid this connection has no part in is ignored without an answer.
        if (n && c->sids.count(*n)) end_session(*n, c.get(), "peer");
        return;
    }
    if (t == "presence") {
        std::string out = R"({"t":"presence","online":[)";
        bool first = true;
        if (const json::Value* ids = member_value(*parsed, "ids"))
            for (auto& v : ids->items)
                if (v.kind == json::Kind::String && online_.count(v.str)) {
                    out += (first ? "\"" : ",\"") + v.str + "\"";
                    first = false;
                }
        return text(c, out + "]}");
    }
    error(c, "proto");
}

void MemoryRelay::on_send(const std::shared_ptr<Conn>& c, net::WsMessage m) {
    std::lock_guard lk(mu_);
    if (auto* t = std::get_if<net::WsText>(&m)) return on_text(c, t->text);
    if (std::holds_alternative<net::WsPing>(m)) return c->push(net::WsPong{});
    auto* b = std::get_if<net::WsBinary>(&m);
    if (!b || b->data.size() < 4) return;
    // The sid is big-endian: bytes 00 01 02 03 give 0x10203, or 66051, the first one handed out. A
    // frame for a session that has ended is dropped silently.
    const std::uint32_t sid = (std::uint32_t(b->data[0]) << 24) | (std::uint32_t(b->data[1]) << 16) |
                              (std::uint32_t(b->data[2]) << 8) | b->data[3];
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return;
    auto to = it->second.caller == c ? it->second.callee : it->second.caller;
    if (to == c) return;
    if (auto tm = tamper_.find(sid); tm != tamper_.end()) {
        // Flips one bit of the last byte but leaves the sid alone, so the frame still reaches its
        // session. A frame of just a sid passes unchanged, yet uses up one count.
        if (b->data.size() > 4) b->data.back() ^= 1;
        if (--tm->second == 0) tamper_.erase(tm);
    }
    int copies = 1;
    // Comes after the tampering, so a frame marked for both arrives twice in its altered form.
    if (auto r = replay_.find(sid); r != replay_.end()) {
        copies = 2;
        if (--r->second == 0) replay_.erase(r);
    }
    for (int i = 0; i < copies; ++i) to->push(net::WsBinary{b->data});
}

std::string MemoryRelay::control(std::string_view line) {
    std::lock_guard lk(mu_);
    // Cuts the next word off `line`: "drop 700000001" gives "drop", then "700000001", then empty
    // strings.
    auto word = [&]() {
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        auto end = line.find(' ');
        std::string w(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        return w;
    };
    const std::string cmd = word();
    if (cmd == "drop" || cmd == "mute") {
        auto it = online_.find(word());
        if (it == online_.end()) return "error no such client";
        auto c = it->second;
        if (cmd == "mute") {
            std::lock_guard clk(c->mu);
            c->muted = true;
            return "ok";
        }
        online_.erase(it);
        c->end();
        for (auto sid : std::set<std::uint32_t>(c->sids)) end_session(sid, c.get(), "offline");
        return "ok";
    }
    if (cmd == "tamper" || cmd == "replay") {
        // The added 0 makes a missing word parse as sid 0, so the answer is an error line and not
        // an exception from stoul. The number is still read as decimal: "066051" is 66051.
        const std::uint32_t sid = static_cast<std::uint32_t>(std::stoul("0" + word()));
        if (!sessions_.count(sid)) return "error no such session";
        ++(cmd == "tamper" ? tamper_ : replay_)[sid];
        return "ok";
    }
    if (cmd == "connect") {
        if (word() != "error") return "error bad connect hook";
        connect_error_ = word();
        return "ok";
    }
    if (cmd == "hold") {
        const std::string w = word();
        // Any word but "on" releases the held connects in the order they came. The callee is
        // looked up only then, so one that left meanwhile gives offline.
        hold_ = w == "on";
        if (!hold_) {
            auto held = std::move(held_);
            held_.clear();
            for (auto& [c, to] : held) pair(c, to);
        }
        return "ok";
    }
    if (cmd == "sessions") {
        // One entry per session, caller first, as in "ok 66051:700000001>700000002".
        std::string out = "ok";
        for (auto& [sid, s] : sessions_)
            out += " " + std::to_string(sid) + ":" + s.caller->id + ">" + s.callee->id;
        return out;
    }
    return "error unknown command";
}

}  // namespace

std::unique_ptr<TestRelay> make_memory_relay() {
    // Owned through a shared pointer so that links keep the hub alive.
    struct Handle final : TestRelay {
        std::shared_ptr<MemoryRelay> r = std::make_shared<MemoryRelay>();
        std::string url() const override { return r->url(); }
        RelayConnector connector() override { return r->connector(); }
        std::string control(std::string_view l) override { return r->control(l); }
        void kill() override { r->kill(); }
        bool restart(bool keep) override { return r->restart(keep); }
    };
    return std::make_unique<Handle>();
}

}  // namespace tavro::testing
