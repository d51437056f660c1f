// Pairs two in-process ends through sid-prefixed relay binary messages, in password and
// open mode, then exchanges every peer message sealed and shows that replayed,
// reordered and tampered frames are refused. Exit code 0 only when every check passed.
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "proto/src/pairing.h"
#include "proto/src/peer_msg.h"
#include "proto/src/seal.h"

namespace {

using namespace tavro;
using namespace tavro::proto;

// Runs four pairings, then seals messages both ways with the keys of the first. In a pairing, send
// frames a payload onto a queue of the Wire, pump takes it off and step feeds it to the pairing
// code, whose reply goes back through send. The sealing checks advance the keys held in each end's
// done, so their order matters. Every result goes through check, and its failure count decides the
// exit code.
int g_failed = 0;
int g_passed = 0;

bool check(bool ok, const std::string& what) {
    std::printf("[%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
    (ok ? g_passed : g_failed)++;
    return ok;
}

// The relay between the two ends: sid-prefixed binary messages in each direction.
struct Wire {
    std::deque<Bytes> to_host, to_caller;
};

// One end of a session as far as pairing goes.
struct End {
    End(Role r, std::uint32_t s) : role(r), sid(s) {}
    Role role;
    std::uint32_t sid;
    std::optional<PairingRecord> rec;
    bool awaiting_mode = false;     // host: the first payload picks the mode
    std::string one_time_password;  // host
    bool allow_open = false;        // host
    std::optional<PairingDone> done;
    std::optional<PairingFailure> failure;
};

void send(Wire& w, bool to_host, std::uint32_t sid, const Bytes& payload) {
    auto m = relay_frame(sid, payload);
    if (!m) return;
    (to_host ? w.to_host : w.to_caller).push_back(std::move(*m));
}

// Host side of the first payload: type 4 gives open mode when allowed, type 1 password
// mode with the one-time password; anything else is a protocol error.
void host_take(End& h, std::span<const std::uint8_t> payload) {
    if (h.awaiting_mode) {
        // Cleared before the checks, so only the first payload can pick the mode, even when it is
        // refused.
        h.awaiting_mode = false;
        const std::uint8_t t = payload.empty() ? 0 : payload[0];
        std::optional<std::string> pw;
        bool open = false;
        if (t == kPayloadCallerOpen && h.allow_open) {
            pw = std::string(kOpenModePassword);
            open = true;
        } else if (t == kPayloadCallerPassword) {
            pw = normalize_password(h.one_time_password);
        }
        if (!pw) {
            h.failure = PairingFailure::ProtocolError;
            return;
        }
        auto r = pairing_begin(Role::Host, h.sid, open, *pw);
        if (!r) {
            h.failure = PairingFailure::Random;
            return;
        }
        h.rec = std::move(*r);
    }
}

// Once an end has failed or finished it ignores further payloads. The host uses its first payload
// twice: host_take reads the type to start the record, then pairing_step gets the same bytes as
// the caller's opening message.
void step(End& e, Wire& w, std::span<const std::uint8_t> payload) {
    if (e.failure || e.done) return;
    if (e.role == Role::Host) host_take(e, payload);
    if (e.failure || !e.rec) return;
    auto r = pairing_step(*e.rec, payload);
    // Sent before the outcome is stored, so a step that ends the exchange can still give the other
    // end its last message.
    if (!r.reply.empty()) send(w, e.role == Role::Caller, e.sid, r.reply);
    if (r.failure) e.failure = r.failure;
    if (r.done) e.done = std::move(r.done);
}

// Delivers queued relay messages until both queues are empty (bounded).
void pump(Wire& w, End& caller, End& host) {
    // Each round delivers at most one message per direction, the host's first, so its reply can
    // reach the caller in the same round. The limit of 16 stops two ends that keep answering each
    // other.
    for (int i = 0; i < 16 && (!w.to_host.empty() || !w.to_caller.empty()); ++i) {
        auto deliver = [&](std::deque<Bytes>& q, End& e) {
            if (q.empty()) return;
            Bytes m = std::move(q.front());
            q.pop_front();
            auto rb = parse_relay_frame(m);
            if (!rb || rb->sid != e.sid) return;
            step(e, w, rb->payload);
        };
        deliver(w.to_host, host);
        deliver(w.to_caller, caller);
    }
}

struct Pairing {
    End caller, host;
};

// Open mode reads neither typed nor otp. If the caller cannot start, nothing is sent and the host
// comes back with neither done nor failure set.
Pairing run_pairing(std::uint32_t sid, bool open, std::string typed, std::string otp) {
    Pairing p{End{Role::Caller, sid}, End{Role::Host, sid}};
    p.host.awaiting_mode = true;
    p.host.one_time_password = std::move(otp);
    p.host.allow_open = open;
    Wire w;
    auto pw = open ? std::optional<std::string>(kOpenModePassword) : normalize_password(typed);
    if (!pw) {
        p.caller.failure = PairingFailure::ProtocolError;
        return p;
    }
    auto rec = pairing_begin(Role::Caller, sid, open, *pw);
    if (!rec) {
        p.caller.failure = PairingFailure::Random;
        return p;
    }
    p.caller.rec = std::move(*rec);
    if (auto first = take_first_message(*p.caller.rec)) send(w, true, sid, *first);
    pump(w, p.caller, p.host);
    return p;
}

bool keys_match(const Pairing& p) {
    // The keys must cross over: what one end sends with, the other receives with. The last test
    // refuses a pairing that uses one key for both directions.
    return p.caller.done && p.host.done && p.caller.done->send.key == p.host.done->recv.key &&
           p.caller.done->recv.key == p.host.done->send.key &&
           p.caller.done->send.key != p.caller.done->recv.key;
}

// The second tile ends exactly at the frame's corner: 2496 + 64 = 2560 and 1408 + 32 = 1440. The
// chat literal is split because the hex escape before it would otherwise take the letter a as
// another digit. main expects exactly 13 entries.
std::vector<PeerMsg> every_message() {
    Bytes jpeg(3000);
    for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<std::uint8_t>(i * 7);
    return {
        caller_hello("Self check", true),
        peer::Accept{true, 1, 2560, 1440},
        peer::Frame{1, 2560, 1440, {Tile{0, 0, 64, 64, jpeg}, Tile{2496, 1408, 64, 32, jpeg}}},
        peer::FrameAck{1},
        peer::MouseMove{32768, 16384},
        peer::MouseButton{0, true},
        peer::Wheel{-120, 0},
        peer::Key{0x1C, false, true},
        peer::Chat{"Merhaba, \xC3\xA7"
                   "al\xC4\xB1\xC5\x9F\xC4\xB1yor"},
        peer::Bye{static_cast<std::uint8_t>(ByeReason::Closed)},
        peer::Caps{kCapCursorChannel},
        peer::CursorShape{3, 2, 2, 1, 1, Bytes(16, 0xFF)},
        peer::CursorPos{100, 65535, true, 3},
    };
}

// Seals a message on one end and opens and decodes it on the other.
bool round_trip(std::uint32_t sid, SealKey& tx, SealKey& rx, const PeerMsg& m) {
    auto plain = encode_peer_msg(m);
    if (!plain) return false;
    // Both keys move on with each message, so a call that fails between sealing and opening leaves
    // them out of step for later calls.
    auto sealed = seal_frame(tx, *plain);
    if (!sealed) return false;
    auto msg = relay_frame(sid, *sealed);
    if (!msg) return false;
    auto rb = parse_relay_frame(*msg);
    if (!rb || rb->sid != sid) return false;
    auto opened = open_frame(rx, rb->payload);
    if (!opened) return false;
    auto back = decode_peer_msg(*opened);
    return back && *back == m && validate_peer_msg(*back);
}

}  // namespace

int main() {
    std::printf("Tavro self-check: pairing and sealed channel between two in-process ends\n");

    // The two spellings differ, so this pairing succeeds only if normalize_password brings both to
    // the same text.
    Pairing pw = run_pairing(7, false, "314 159", "314-159");
    check(!pw.caller.failure && !pw.host.failure && keys_match(pw),
          "password mode: both ends paired and derived matching c2h/h2c keys");
    check(
        pw.caller.done && pw.host.done && !pw.caller.done->check_code && !pw.host.done->check_code,
        "password mode: no check code");

    Pairing open = run_pairing(8, true, "", "");
    check(!open.caller.failure && !open.host.failure && keys_match(open),
          "open mode: both ends paired and derived matching keys");
    // Two empty optionals compare equal, so the caller's code is tested for presence first. That
    // also makes the dereference below valid when codes is true.
    const bool codes = open.caller.done && open.host.done && open.caller.done->check_code &&
                       open.caller.done->check_code == open.host.done->check_code;
    check(codes, "open mode: equal check code on both ends (" +
                     (codes ? *open.caller.done->check_code : std::string("none")) + ")");

    Pairing wrong = run_pairing(9, false, "314159", "314158");
    check(wrong.host.failure == PairingFailure::WrongPassword && !wrong.host.done &&
              !wrong.caller.done,
          "wrong password: the host refuses the caller's confirmation tag");

    Pairing mixed = run_pairing(10, false, "314159", "");
    check(mixed.host.failure == PairingFailure::ProtocolError,
          "password request to a host without a password: protocol error");

    if (!pw.caller.done || !pw.host.done) {
        std::printf("\n%d passed, %d failed\n", g_passed, g_failed + 1);
        return 1;
    }
    SealKey& c_tx = pw.caller.done->send;
    SealKey& c_rx = pw.caller.done->recv;
    SealKey& h_tx = pw.host.done->send;
    SealKey& h_rx = pw.host.done->recv;

    const auto all = every_message();
    int ok = 0;
    // A message counts once, and only if both directions work; the second is not tried when the
    // first fails.
    for (const auto& m : all) ok += round_trip(7, c_tx, h_rx, m) && round_trip(7, h_tx, c_rx, m);
    check(ok == 13, "all 13 peer messages round-trip sealed in both directions (" +
                        std::to_string(ok) + "/13)");

    auto plain = encode_peer_msg(peer::Chat{"once"});
    auto f1 = seal_frame(c_tx, *plain);
    auto f2 = seal_frame(c_tx, *plain);
    // f2 arrives before f1 here, and the refusal must leave h_rx where it was, or f1 would fail
    // next.
    check(f1 && f2 && !open_frame(h_rx, *f2), "reordered frame refused");
    check(f1 && open_frame(h_rx, *f1).ok(), "in-order frame accepted");
    check(f1 && !open_frame(h_rx, *f1), "replayed frame refused");
    Bytes tampered = *f2;
    // After f1, f2 is the frame h_rx expects next, so the flipped bit is the only reason left to
    // refuse this copy.
    tampered[tampered.size() / 2] ^= 0x01;
    check(!open_frame(h_rx, tampered), "tampered frame refused");
    // Same key and counter as h_rx, with session 8 in place of 7, so only the session id can cause
    // the refusal.
    SealKey other_sid(pw.host.done->recv.key, 8, h_rx.counter);
    check(!open_frame(other_sid, *f2), "frame under another session id refused");
    // Shows that the refused frames above did not move h_rx on.
    check(open_frame(h_rx, *f2).ok(), "the untampered frame still opens afterwards");

    std::printf("\n%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
