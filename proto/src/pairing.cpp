/*
 * Pairs a caller and a host by password or in open mode, one payload at a time, over a
 * PairingRecord whose state holds what the current stage needs. pairing_begin makes the record,
 * take_first_message gives out the caller's message A, and pairing_step handles each payload
 * received after that. Both sides finish SPAKE2, derive keys from the secret, session id, mode and
 * transcript, and check each other's confirmation tag before install hands out the sealing keys. A
 * failed step leaves the record Failed, and no later payload brings it back.
 */
#include "proto/src/pairing.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace tavro::proto {

namespace {

struct ModeIds {
    std::string_view a, b;
};
// Both roles pass the ids in this order, caller first, whichever side they are; SPAKE2 agrees on a
// secret only if the two sides use the same ids.
ModeIds ids_of(bool open) {
    return open ? ModeIds{kIdCallerOpen, kIdHostOpen} : ModeIds{kIdCaller, kIdHost};
}

Key32 expand32(const Key32& prk, std::string_view label) {
    Bytes b = hkdf_expand(prk, as_bytes(label), 32);
    Key32 k;
    std::copy(b.begin(), b.end(), k.begin());
    // The key now lives in k, so the heap copy is cleared before it is freed.
    wipe(b);
    return k;
}

PairingStepResult fail(PairingRecord& rec, PairingFailure f) {
    rec.state = pairing::Failed{};
    PairingStepResult r;
    r.failure = f;
    return r;
}

Bytes typed(std::uint8_t type, std::span<const std::uint8_t> body) {
    Bytes out;
    out.reserve(1 + body.size());
    out.push_back(type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Finishes SPAKE2 with the peer's message and runs the key schedule over the transcript
// (message A, then message B).
std::optional<SessionKeys> finish_keys(const Spake2& spake, const PairingRecord& rec,
                                       std::span<const std::uint8_t> inbound,
                                       std::span<const std::uint8_t> msg_a,
                                       std::span<const std::uint8_t> msg_b) {
    auto secret = spake.finish(inbound);
    if (!secret) return std::nullopt;
    // The order is by sender, not by who is running this, so both sides get the same bytes and
    // with them the same tags.
    Bytes transcript(msg_a.begin(), msg_a.end());
    transcript.insert(transcript.end(), msg_b.begin(), msg_b.end());
    SessionKeys keys = derive_session_keys(*secret, rec.sid, rec.open, std::move(transcript));
    wipe(*secret);
    return keys;
}

// Crosses the two directions: the caller sends with c2h and the host receives with it, and h2c
// runs the other way. The check code is set in open mode alone, where sas has a value.
PairingDone install(const SessionKeys& keys, Role role, std::uint32_t sid) {
    PairingDone d;
    const bool caller = role == Role::Caller;
    d.send = SealKey(caller ? keys.c2h : keys.h2c, sid);
    d.recv = SealKey(caller ? keys.h2c : keys.c2h, sid);
    if (keys.sas) d.check_code = sas_text(*keys.sas);
    return d;
}

}  // namespace

SessionKeys::SessionKeys(SessionKeys&& o) noexcept
    : transcript(std::move(o.transcript)), c2h(o.c2h), h2c(o.h2c), confirm(o.confirm), sas(o.sas) {
    // Moving a fixed-size key copies it, so the source is cleared to leave one live copy.
    wipe(o.c2h);
    wipe(o.h2c);
    wipe(o.confirm);
}

SessionKeys& SessionKeys::operator=(SessionKeys&& o) noexcept {
    // Without this test, assigning an object to itself would wipe its own keys before copying
    // them.
    if (this != &o) {
        wipe(c2h);
        wipe(h2c);
        wipe(confirm);
        transcript = std::move(o.transcript);
        c2h = o.c2h;
        h2c = o.h2c;
        confirm = o.confirm;
        sas = o.sas;
        wipe(o.c2h);
        wipe(o.h2c);
        wipe(o.confirm);
    }
    return *this;
}

SessionKeys::~SessionKeys() {
    wipe(c2h);
    wipe(h2c);
    wipe(confirm);
}

SessionKeys derive_session_keys(const Key32& secret, std::uint32_t sid, bool open,
                                Bytes transcript) {
    // Big-endian whatever the machine: sid 77 gives 0, 0, 0, 77. Both sides must build the same
    // salt or their keys differ.
    const std::array<std::uint8_t, 4> salt = {
        static_cast<std::uint8_t>(sid >> 24), static_cast<std::uint8_t>(sid >> 16),
        static_cast<std::uint8_t>(sid >> 8), static_cast<std::uint8_t>(sid)};
    Key32 prk = hmac_sha256(salt, secret);
    SessionKeys k;
    // The labels differ by direction and by mode, so one secret gives unrelated keys for each use,
    // and open and password sessions never share them.
    k.c2h = expand32(prk, open ? kLabelC2hOpen : kLabelC2h);
    k.h2c = expand32(prk, open ? kLabelH2cOpen : kLabelH2c);
    k.confirm = expand32(prk, open ? kLabelConfirmOpen : kLabelConfirm);
    if (open) {
        Bytes b = hkdf_expand(prk, as_bytes(kLabelSasOpen), 4);
        const std::uint32_t v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                (std::uint32_t{b[2]} << 8) | b[3];
        // Bytes 0, 1, 134, 163 make 100003, which leaves 3; sas_text shows it as 0003.
        k.sas = static_cast<std::uint16_t>(v % 10000);
    }
    wipe(prk);
    k.transcript = std::move(transcript);
    return k;
}

// The role byte comes before the transcript, so the two sides' tags differ and a tag sent back to
// its sender does not verify.
Key32 confirm_mac(const Key32& confirm, std::uint8_t role,
                  std::span<const std::uint8_t> transcript) {
    Bytes data;
    data.reserve(1 + transcript.size());
    data.push_back(role);
    data.insert(data.end(), transcript.begin(), transcript.end());
    return hmac_sha256(confirm, data);
}

Status verify_confirm_mac(const SessionKeys& keys, std::uint8_t peer_role,
                          std::span<const std::uint8_t> transcript,
                          std::span<const std::uint8_t> tag) {
    const Key32 want = confirm_mac(keys.confirm, peer_role, transcript);
    // The length is checked first, as the tag comes from the peer and can have any size. The bytes
    // are then compared in constant time.
    if (tag.size() != want.size() || !ct_equal(want, tag)) return err(kErrWrongPassword);
    return {};
}

std::string sas_text(std::uint16_t sas) {
    std::string s(4, '0');
    // Fills from the right and stops when no digits are left: 42 sets '2', then '4', and gives
    // 0042.
    for (int i = 3; i >= 0 && sas; --i, sas /= 10) s[i] = static_cast<char>('0' + sas % 10);
    return s;
}

// Accepts exactly six ASCII digits, with Unicode spaces and hyphens dropped anywhere: "123-456"
// gives 123456. A seventh digit, another character or bad UTF-8 refuses the whole text.
std::optional<std::string> normalize_password(std::string_view typed) {
    std::string digits;
    std::size_t pos = 0;
    while (pos < typed.size()) {
        auto cp = next_code_point(typed, pos);
        if (!cp) return std::nullopt;
        if (*cp >= '0' && *cp <= '9') {
            digits += static_cast<char>(*cp);
            if (digits.size() > 6) return std::nullopt;
        } else if (!is_unicode_space(*cp) && *cp != '-') {
            return std::nullopt;
        }
    }
    if (digits.size() != 6) return std::nullopt;
    return digits;
}

std::string hello_name(std::string_view own_name) {
    std::string out;
    std::size_t pos = 0, kept = 0;
    while (pos < own_name.size() && kept < 64) {
        auto cp = next_code_point(own_name, pos);
        // Bad sequences and control characters are dropped without counting towards the 64, which
        // are code points, not bytes. The loop relies on next_code_point moving pos past bad bytes
        // too.
        if (!cp || *cp <= 0x1F || (*cp >= 0x7F && *cp <= 0x9F)) continue;
        append_utf8(out, *cp);
        ++kept;
    }
    // Control characters were removed above, so these two can stand only at the end of the result.
    out += '\x01';
    out += '\x11';
    return out;
}

peer::Hello caller_hello(std::string_view own_name, bool want_control) {
    return peer::Hello{1, hello_name(own_name), static_cast<std::uint8_t>(want_control)};
}

Result<PairingRecord> pairing_begin(Role role, std::uint32_t sid, bool open,
                                    std::string_view password) {
    PairingRecord rec;
    rec.sid = sid;
    rec.open = open;
    if (role == Role::Host) {
        // The host only keeps the password here; its SPAKE2 side starts in pairing_step, when
        // message A arrives.
        rec.state = pairing::HostWaiting{std::string(password), open};
        return rec;
    }
    std::array<std::uint8_t, 64> rnd;
    if (!os_random(rnd)) return err("system random source failed");
    const auto ids = ids_of(open);
    auto s = Spake2::start(Spake2Side::A, as_bytes(password), ids.a, ids.b, rnd);
    // Wiped before the result is looked at, so the random bytes are cleared on the error path as
    // well.
    wipe(rnd);
    if (!s) return Error{s.error()};
    const Spake2Msg msg = s->message();
    rec.state = pairing::CallerSent{std::move(*s), msg, false};
    return rec;
}

// Gives message A out once; a second call, or a record in another state, gets nullopt. It must
// come before the host's reply, which pairing_step refuses while the message is untaken.
std::optional<Bytes> take_first_message(PairingRecord& rec) {
    auto* st = std::get_if<pairing::CallerSent>(&rec.state);
    if (!st || st->msg_a_taken) return std::nullopt;
    st->msg_a_taken = true;
    return typed(rec.open ? kPayloadCallerOpen : kPayloadCallerPassword, st->msg_a);
}

PairingStepResult pairing_step(PairingRecord& rec, std::span<const std::uint8_t> payload) {
    if (payload.empty()) return fail(rec, PairingFailure::ProtocolError);
    // The state is moved out and Failed left in its place, so a path that sets no new state ends
    // failed. The old state, with its keys, is destroyed on return.
    PairingState state = std::exchange(rec.state, pairing::Failed{});
    const std::uint8_t t = payload[0];
    const auto body = payload.subspan(1);
    PairingStepResult r;

    if (auto* st = std::get_if<pairing::CallerSent>(&state)) {
        if (t != kPayloadHostReply || !st->msg_a_taken)
            return fail(rec, PairingFailure::ProtocolError);
        // The body is both the peer's message to finish with and message B of the transcript.
        auto keys = finish_keys(st->spake, rec, body, st->msg_a, body);
        if (!keys) return fail(rec, PairingFailure::ProtocolError);
        const Key32 tag = confirm_mac(keys->confirm, kConfirmRoleCaller, keys->transcript);
        r.reply = typed(kPayloadConfirm, tag);
        r.confirmation_sent = true;
        rec.state = pairing::CallerConfirming{std::move(*keys)};
        return r;
    }
    if (auto* st = std::get_if<pairing::CallerConfirming>(&state)) {
        if (t != kPayloadConfirm) return fail(rec, PairingFailure::ProtocolError);
        // SPAKE2 finishes even when the passwords differ, just with different secrets, so a wrong
        // password first shows here as a tag that does not match.
        if (!verify_confirm_mac(st->keys, kConfirmRoleHost, st->keys.transcript, body))
            return fail(rec, PairingFailure::WrongPassword);
        r.done = install(st->keys, Role::Caller, rec.sid);
        rec.state = pairing::Done{};
        return r;
    }
    if (auto* st = std::get_if<pairing::HostWaiting>(&state)) {
        // The type byte carries the mode, so a caller in the other mode is refused before any key
        // work.
        if (t != (st->open ? kPayloadCallerOpen : kPayloadCallerPassword))
            return fail(rec, PairingFailure::ProtocolError);
        std::array<std::uint8_t, 64> rnd;
        if (!os_random(rnd)) return fail(rec, PairingFailure::Random);
        const auto ids = ids_of(st->open);
        auto s = Spake2::start(Spake2Side::B, as_bytes(st->password), ids.a, ids.b, rnd);
        wipe(rnd);
        if (!s) return fail(rec, PairingFailure::ProtocolError);
        // The host's view of the same call: the body is message A, and its own message is B.
        auto keys = finish_keys(*s, rec, body, body, s->message());
        if (!keys) return fail(rec, PairingFailure::ProtocolError);
        r.reply = typed(kPayloadHostReply, s->message());
        rec.state = pairing::HostConfirming{std::move(*keys)};
        return r;
    }
    if (auto* st = std::get_if<pairing::HostConfirming>(&state)) {
        if (t != kPayloadConfirm) return fail(rec, PairingFailure::ProtocolError);
        // The caller's tag is checked before the host's is made, so a caller with the wrong
        // password gets no host tag.
        if (!verify_confirm_mac(st->keys, kConfirmRoleCaller, st->keys.transcript, body))
            return fail(rec, PairingFailure::WrongPassword);
        const Key32 tag = confirm_mac(st->keys.confirm, kConfirmRoleHost, st->keys.transcript);
        r.reply = typed(kPayloadConfirm, tag);
        // The host is done as it sends its tag, while the caller is done only after checking that
        // tag.
        r.done = install(st->keys, Role::Host, rec.sid);
        rec.state = pairing::Done{};
        return r;
    }
    // Reached from Done or Failed: a payload after the end is an error and turns even a Done
    // record into Failed.
    return fail(rec, PairingFailure::ProtocolError);
}

}  // namespace tavro::proto
