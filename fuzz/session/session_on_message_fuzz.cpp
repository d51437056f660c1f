// session_on_message from every state and role. The first byte picks the starting
// session; the rest is a sequence of messages, each a flag byte (bit 0: seal it under the
// session's receive key, as an authentic peer would), a length byte and the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/session.h"
#include "proto/src/pairing.h"

namespace {

using namespace tavro;

constexpr std::uint32_t kSid = 77;
constexpr Key32 kSendKey{1, 2, 3};
// Also the key the simulated peer seals with, so its frames open under the session's recv_key.
constexpr Key32 kRecvKey{9, 8, 7};

// Maps one byte to a session: the low three bits give the state, 0x08 the role where both are
// possible, 0x40 the mode and 0x80 control. Bits 0x10 and 0x20 feed make_host_session and are used
// again for an open session.
Session start_session(std::uint8_t sel) {
    const auto state = static_cast<SessionState>(sel % 8);
    // Four states exist on the host alone and force that role; Pairing, Open and Closed take it
    // from bit 0x08; what remains is a viewer.
    const bool host = state == SessionState::AwaitingMode || state == SessionState::AwaitingHello ||
                      state == SessionState::AutoAccepting || state == SessionState::Asking ||
                      ((state == SessionState::Pairing || state == SessionState::Open ||
                        state == SessionState::Closed) &&
                       (sel & 0x08));
    Session s =
        make_host_session(kSid, MonoTime{}, (sel & 0x10) != 0,
                          (sel & 0x20) ? std::optional<std::string>("654321") : std::nullopt);
    s.role = host ? Role::Host : Role::Viewer;
    s.mode = (sel & 0x40) ? SessionMode::Open : SessionMode::Password;
    // Returns before any key or pairing record is set, with the state make_host_session gave it.
    if (state == SessionState::AwaitingMode) {
        s.mode = SessionMode::Unset;
        return s;
    }
    s.state = state;
    if (state == SessionState::Pairing) {
        const bool open = s.mode == SessionMode::Open;
        if (host) {
            // For a host this draws no random bytes, so the start is repeatable.
            auto rec = proto::pairing_begin(proto::Role::Host, kSid, open, "654321");
            if (!rec) std::abort();
            s.pairing = std::move(*rec);
        } else {
            // pairing_begin would use system random bytes for a caller and leave message A
            // untaken. Building the record by hand fixes the bytes and marks the message as taken,
            // so a host reply gets past the first check.
            std::array<std::uint8_t, 64> rnd{};
            rnd[0] = 3;
            auto sp = proto::Spake2::start(proto::Spake2Side::A, as_bytes("654321"),
                                           open ? proto::kIdCallerOpen : proto::kIdCaller,
                                           open ? proto::kIdHostOpen : proto::kIdHost, rnd);
            if (!sp) std::abort();
            const proto::Spake2Msg msg = sp->message();
            s.pairing = proto::PairingRecord{proto::pairing::CallerSent{std::move(*sp), msg, true},
                                             kSid, open};
        }
        return s;
    }
    // Reached by every state except AwaitingMode and Pairing, which returned above without keys.
    s.send_key.emplace(kSendKey, kSid);
    s.recv_key.emplace(kRecvKey, kSid);
    s.want_control = (sel & 0x80) != 0;
    s.control = s.want_control;
    if (state == SessionState::Open) {
        s.peer_cursor = true;
        s.caps_sent = host && (sel & 0x10);
        s.cursor_features = (sel & 0x20) ? 1 : 0;
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Session s = start_session(data[0]);
    // Lives for the whole input, so the sealed messages share one running counter as those of a
    // real peer do.
    proto::SealKey peer_send(kRecvKey, kSid);
    const MonoTime now{};
    int teardowns = 0;
    std::size_t pos = 1;
    while (pos + 2 <= size) {
        const std::uint8_t flags = data[pos];
        // With size 5, pos 1 and a length byte of 9, n is min(9, 5 - 1 - 2) = 2. The loop
        // condition keeps the subtraction from going below zero.
        const std::size_t n = std::min<std::size_t>(data[pos + 1], size - pos - 2);
        std::span<const std::uint8_t> body(data + pos + 2, n);
        pos += 2 + n;
        Bytes msg(body.begin(), body.end());
        if (flags & 1) {
            auto sealed = proto::seal_frame(peer_send, body);
            if (!sealed) std::abort();
            msg = std::move(*sealed);
        }
        // Read before the call, which changes the state in place: a session that was already
        // closed must answer with no actions.
        const bool was_closed = s.state == SessionState::Closed;
        SessionActions acts = session_on_message(s, now, msg);
        if (was_closed && !acts.empty()) std::abort();
        for (const auto& a : acts)
            if (std::holds_alternative<act::Teardown>(a)) ++teardowns;
        // The count runs over all messages, so a second teardown is caught even when it comes from
        // a later message.
        if (teardowns > 1) std::abort();
        if (teardowns == 1 && s.state != SessionState::Closed) std::abort();
        if (s.state == SessionState::Open && (flags & 2)) (void)send_frame_ack(s);
        // The actions (and any frames in them) are dropped here, as the GUI would.
    }
    return 0;
}
