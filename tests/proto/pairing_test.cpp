/*
 * Checks pairing from the key derivation up to complete handshakes between two ends. The early
 * tests compare derived keys and tags with fixed values and cover the text helpers; the later ones
 * build an Ends pair and carry each pairing_step reply to the other side by hand. The order is the
 * caller's first message, the host's reply, the caller's tag, then the host's tag. Each end's
 * progress lives in its PairingRecord, so messages must be fed in that order, unless a test breaks
 * it on purpose.
 */
#include "proto/src/pairing.h"

#include <gtest/gtest.h>

#include "tests/proto/hex.h"

namespace tavro::proto {
namespace {

using test::hex;
using test::unhex;

// Independently computed with Python's hmac/hashlib from the SPAKE2 known answer.
TEST(KeySchedule, KnownAnswer) {
    const Bytes secret = unhex("e4319a2a3be5dfd6d394a673f61bc060d92cf1c4099f978445ff3ee7c500df27");
    const Bytes transcript = unhex(
        "412d6f6e40d9a2154cfb7916b6bc25d8fdf5b58caa2688a0fc1bf31b53b30ca6cd"
        "4269bd9d78099fd0b056227b46f57f9ba0065243e0558a9f3c7eb5510bb6a6b6c7");
    Key32 s;
    std::copy(secret.begin(), secret.end(), s.begin());

    SessionKeys pw = derive_session_keys(s, 7, false, transcript);
    EXPECT_EQ(hex(pw.c2h), "1e3f43bf4ead5002ed4e0fed8b78861d00a7d2010898437ea24f67456efa0f12");
    EXPECT_EQ(hex(pw.h2c), "f68723a186773e0307536ce16f22569a5b4f93960ca88cf43bc29374d63a340a");
    EXPECT_EQ(hex(pw.confirm), "edbdcc29064b4ee6e64a18d6b478880eeb7ae5044b5748c9db3e0d5192622d05");
    EXPECT_FALSE(pw.sas.has_value());
    EXPECT_EQ(pw.transcript, transcript);
    // The role goes into the tag, so the same key and transcript give the two ends different tags,
    // and a tag sent back to its maker does not pass as the other end's.
    EXPECT_EQ(hex(confirm_mac(pw.confirm, kConfirmRoleCaller, transcript)),
              "3400ad7c066f062a258b8ec99c8427458d3f5ddb65b63b2acf1e39649d4bec55");
    EXPECT_EQ(hex(confirm_mac(pw.confirm, kConfirmRoleHost, transcript)),
              "3508681e33975ef237caf1703db36836947afacbfc6bd26c8356e5b02075365d");

    // Only the mode flag differs from the call above, yet all three keys change, so ends in
    // different modes cannot end up with matching keys. Only this mode yields a check code.
    SessionKeys open = derive_session_keys(s, 7, true, transcript);
    EXPECT_EQ(hex(open.c2h), "026b9b5c132d1de113f2db9b6d39b1a2cfb8ca2594755e27b68ba68a9888f968");
    EXPECT_EQ(hex(open.h2c), "ccb0fad127d8f1bc6dc2b5fb42a5a1e774fff1474c76f570f4daf56284860c6a");
    EXPECT_EQ(hex(open.confirm),
              "c4ed94e12d56958f1219b66d14f3b698e3a00f56f2b754e55beefcfe1bb0c0bf");
    ASSERT_TRUE(open.sas.has_value());
    EXPECT_EQ(*open.sas, 269);
    EXPECT_EQ(sas_text(*open.sas), "0269");
    EXPECT_EQ(hex(confirm_mac(open.confirm, kConfirmRoleCaller, transcript)),
              "4dd801af67e15e2e40fc83635d33f23642f29a5ca82dd81ed566d6b81cf889de");

    // Another sid changes every key.
    SessionKeys other = derive_session_keys(s, 8, false, transcript);
    EXPECT_NE(other.c2h, pw.c2h);
    EXPECT_NE(other.h2c, pw.h2c);
    EXPECT_NE(other.confirm, pw.confirm);
}

TEST(KeySchedule, VerifyConfirmTag) {
    Key32 s{};
    // Parentheses matter here: this is 66 bytes of value 9, the same length as the transcript in
    // the known answer.
    const Bytes tr(66, 9);
    SessionKeys k = derive_session_keys(s, 1, false, tr);
    Key32 tag = confirm_mac(k.confirm, kConfirmRoleHost, tr);
    EXPECT_TRUE(verify_confirm_mac(k, kConfirmRoleHost, tr, tag).ok());
    // A correct tag checked under the other role must fail.
    EXPECT_FALSE(verify_confirm_mac(k, kConfirmRoleCaller, tr, tag).ok());
    // The length has to match exactly: neither the first 31 bytes of the right tag nor the whole
    // tag with a zero after it is accepted.
    EXPECT_FALSE(verify_confirm_mac(k, kConfirmRoleHost, tr, std::span(tag).first(31)).ok());
    Bytes longer(tag.begin(), tag.end());
    longer.push_back(0);
    EXPECT_FALSE(verify_confirm_mac(k, kConfirmRoleHost, tr, longer).ok());
    // Flipping one bit of the last byte shows that the comparison reaches the end of the tag.
    tag[31] ^= 1;
    EXPECT_EQ(verify_confirm_mac(k, kConfirmRoleHost, tr, tag).error(), kErrWrongPassword);
}

TEST(KeySchedule, KeysWipedOnMove) {
    Key32 s{};
    SessionKeys a = derive_session_keys(s, 1, true, Bytes(66, 1));
    const Key32 c2h = a.c2h;
    SessionKeys b = std::move(a);
    EXPECT_EQ(b.c2h, c2h);
    // Reading a moved-from object is intended here: a move must zero the source, so that the keys
    // exist in one place only.
    EXPECT_EQ(a.c2h, Key32{});
    EXPECT_EQ(a.confirm, Key32{});
    // This one starts with keys of its own, from sid 2, so the move assignment has to replace them
    // as well as wipe its source.
    SessionKeys c = derive_session_keys(s, 2, true, Bytes(66, 1));
    c = std::move(b);
    EXPECT_EQ(c.c2h, c2h);
    EXPECT_EQ(b.h2c, Key32{});
}

TEST(CheckCode, FourDigits) {
    EXPECT_EQ(sas_text(0), "0000");
    EXPECT_EQ(sas_text(7), "0007");
    EXPECT_EQ(sas_text(42), "0042");
    EXPECT_EQ(sas_text(9999), "9999");
}

TEST(Password, Normalize) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // Blanks, dashes and the two wide Unicode spaces are dropped, and exactly six ASCII digits
    // must remain. Anything else refuses the whole input, it is not skipped. The literals are
    // split after a hex escape because the escape would otherwise swallow the digits that follow.
    const Case cases[] = {
        {"123456", "123456"},
        {"123 456", "123456"},
        {"123-456", "123456"},
        {"1\t2 3-4 5\n6", "123456"},
        {" 123456 ", "123456"},
        {"123\xC2\xA0"
         "456",
         "123456"},  // no-break space
        {"123\xE3\x80\x80"
         "456",
         "123456"},  // ideographic space
        {"12345", std::nullopt},
        {"1234567", std::nullopt},
        {"12a456", std::nullopt},
        {"12_456", std::nullopt},
        {"\xEF\xBC\x91"
         "23456",
         std::nullopt},  // full-width one
        {"", std::nullopt},
        {"12\xFF"
         "3456",
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_password(c.in), c.out) << c.in;
}

TEST(HelloName, ControlsDroppedAndCut) {
    const std::string marker = "\x01\x11";
    EXPECT_EQ(hello_name("Ali"), "Ali" + marker);
    // Control characters are recognised as characters, not bytes: U+0080 and U+009F go with both
    // their bytes. The 0x01 in the input is dropped too, so the one in the result comes from the
    // marker.
    EXPECT_EQ(hello_name("\x01\x1F\x7F\xC2\x80\xC2\x9F"), marker);
    EXPECT_EQ(hello_name(""), marker);
    // U+00A0 lies just past the control range and stays. The literal is split because "c" is a hex
    // digit and would join the escape.
    EXPECT_EQ(hello_name("a\nb\xC2\xA0"
                         "c"),
              "ab\xC2\xA0"
              "c" +
                  marker);
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "\xC3\xB6";  // two bytes a character
    std::string want;
    for (int i = 0; i < 64; ++i) want += "\xC3\xB6";
    // The cut is at 64 characters, here 128 bytes, and the marker is added after it without
    // counting towards the limit.
    EXPECT_EQ(hello_name(seventy), want + marker);
    auto h = caller_hello("Ali", true);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.want_control, 1);
    EXPECT_EQ(h.name, "Ali" + marker);
}

// Two in-process ends, driven message by message.
struct Ends {
    PairingRecord caller, host;
    Bytes first;

    // A host_sid of 0 means that both ends use sid; any other value gives the host a different
    // one, to test a mismatch.
    Ends(bool open, std::string_view caller_pw, std::string_view host_pw, std::uint32_t sid = 42,
         std::uint32_t host_sid = 0) {
        auto c = pairing_begin(Role::Caller, sid, open, caller_pw);
        auto h = pairing_begin(Role::Host, host_sid ? host_sid : sid, open, host_pw);
        EXPECT_TRUE(c.ok() && h.ok());
        caller = std::move(*c);
        host = std::move(*h);
        // Taking the first message also moves the caller on: until it has been taken, the caller
        // refuses even a valid reply.
        first = take_first_message(caller).value_or(Bytes{});
    }
};

TEST(Pairing, BothModesAgree) {
    for (bool open : {false, true}) {
        const std::string_view pw = open ? kOpenModePassword : "314159";
        Ends e(open, pw, pw);
        // One type byte and a 33-byte SPAKE2 message, which is a side byte followed by 32 bytes of
        // element.
        ASSERT_EQ(e.first.size(), 34u);
        EXPECT_EQ(e.first[0], open ? kPayloadCallerOpen : kPayloadCallerPassword);
        EXPECT_FALSE(take_first_message(e.caller).has_value());  // only once

        auto b = pairing_step(e.host, e.first);
        ASSERT_FALSE(b.failure);
        ASSERT_EQ(b.reply.size(), 34u);
        EXPECT_EQ(b.reply[0], kPayloadHostReply);
        EXPECT_EQ(b.reply[1], 0x42);
        EXPECT_FALSE(b.done);

        auto ct = pairing_step(e.caller, b.reply);
        ASSERT_FALSE(ct.failure);
        EXPECT_TRUE(ct.confirmation_sent);
        // One type byte and the 32-byte confirmation tag.
        ASSERT_EQ(ct.reply.size(), 33u);
        EXPECT_EQ(ct.reply[0], kPayloadConfirm);

        auto ht = pairing_step(e.host, ct.reply);
        ASSERT_FALSE(ht.failure);
        // The host finishes first: it has verified the caller's tag and still returns its own,
        // which the caller needs to finish.
        ASSERT_TRUE(ht.done);
        ASSERT_EQ(ht.reply.size(), 33u);
        EXPECT_TRUE(std::holds_alternative<pairing::Done>(e.host.state));

        auto cd = pairing_step(e.caller, ht.reply);
        ASSERT_FALSE(cd.failure);
        ASSERT_TRUE(cd.done);
        EXPECT_TRUE(cd.reply.empty());

        // The keys cross over, one end's send key being the other's receive key. The two
        // directions must differ because both count from 0, so a shared key would be used twice
        // with the same counter value.
        EXPECT_EQ(cd.done->send.key, ht.done->recv.key);
        EXPECT_EQ(cd.done->recv.key, ht.done->send.key);
        EXPECT_NE(cd.done->send.key, cd.done->recv.key);
        EXPECT_EQ(cd.done->send.counter, 0u);
        // The associated data is the sid as four big-endian bytes, so 42 becomes 0, 0, 0, 42.
        EXPECT_EQ(cd.done->send.aad, (std::array<std::uint8_t, 4>{0, 0, 0, 42}));
        EXPECT_EQ(cd.done->check_code, ht.done->check_code);
        EXPECT_EQ(cd.done->check_code.has_value(), open);
        if (open) {
            EXPECT_EQ(cd.done->check_code->size(), 4u);
        }

        // Done takes nothing more.
        EXPECT_EQ(pairing_step(e.caller, ht.reply).failure, PairingFailure::ProtocolError);
    }
}

TEST(Pairing, HostRefusesWrongPassword) {
    Ends e(false, "123456", "123457");
    // Different passwords do not show in the first two messages: each end just arrives at a
    // different secret, and the host notices when it checks the caller's tag.
    auto b = pairing_step(e.host, e.first);
    ASSERT_FALSE(b.failure);
    auto ct = pairing_step(e.caller, b.reply);
    ASSERT_FALSE(ct.failure);
    auto ht = pairing_step(e.host, ct.reply);
    EXPECT_EQ(ht.failure, PairingFailure::WrongPassword);
    EXPECT_TRUE(ht.reply.empty());  // no tag of its own
    EXPECT_FALSE(ht.done);
    EXPECT_TRUE(std::holds_alternative<pairing::Failed>(e.host.state));
    // A failed record stays failed, so another password guess needs a new handshake.
    EXPECT_EQ(pairing_step(e.host, ct.reply).failure, PairingFailure::ProtocolError);
}

TEST(Pairing, SidMismatchFailsConfirmation) {
    // The passwords agree and only the sids differ, 42 against 43. The sid feeds the key
    // derivation, so the mismatch surfaces at the tag check and is reported as a wrong password.
    Ends e(false, "123456", "123456", 42, 43);
    auto b = pairing_step(e.host, e.first);
    auto ct = pairing_step(e.caller, b.reply);
    EXPECT_EQ(pairing_step(e.host, ct.reply).failure, PairingFailure::WrongPassword);
}

TEST(Pairing, CallerRefusesBadHostTag) {
    Ends e(true, kOpenModePassword, kOpenModePassword);
    auto b = pairing_step(e.host, e.first);
    auto ct = pairing_step(e.caller, b.reply);
    auto ht = pairing_step(e.host, ct.reply);
    ASSERT_TRUE(ht.done);
    // The host is already done at this point, so one end can finish while the other fails.
    ht.reply.back() ^= 0x80;
    EXPECT_EQ(pairing_step(e.caller, ht.reply).failure, PairingFailure::WrongPassword);
}

TEST(Pairing, ConfirmTagLengthIsWrongPassword) {
    for (std::size_t len : {31u, 33u, 0u}) {
        Ends e(false, "123456", "123456");
        auto b = pairing_step(e.host, e.first);
        auto ct = pairing_step(e.caller, b.reply);
        Bytes tag = ct.reply;
        // Keeps the type byte and varies what follows: 31 cuts the valid tag by one byte, 33 adds
        // a zero after it, and 0 leaves the type byte alone.
        tag.resize(1 + len, 0);
        EXPECT_EQ(pairing_step(e.host, tag).failure, PairingFailure::WrongPassword) << len;
    }
}

TEST(Pairing, WrongMessagesAreProtocolErrors) {
    // Passes only if the step reports a protocol error and also leaves the record failed. Each
    // record can therefore be used for one such check, since a second would fail whatever the
    // message.
    auto proto_error = [](PairingRecord& r, const Bytes& p) {
        return pairing_step(r, p).failure == PairingFailure::ProtocolError &&
               std::holds_alternative<pairing::Failed>(r.state);
    };
    {  // empty payload
        Ends e(false, "123456", "123456");
        EXPECT_TRUE(proto_error(e.host, {}));
    }
    {  // type 2 at a host, type 1 at a caller
        Ends e(false, "123456", "123456");
        Bytes two = e.first;
        two[0] = kPayloadHostReply;
        EXPECT_TRUE(proto_error(e.host, two));
        EXPECT_TRUE(proto_error(e.caller, e.first));
    }
    {  // mode mismatch both ways
        Ends open_host(true, "123456", kOpenModePassword);
        Bytes one = open_host.first;
        // Only the type byte is changed and the SPAKE2 message stays valid, so the refusal comes
        // from the mode alone.
        one[0] = kPayloadCallerPassword;
        EXPECT_TRUE(proto_error(open_host.host, one));
        Ends pw_host(false, "123456", "123456");
        Bytes four = pw_host.first;
        four[0] = kPayloadCallerOpen;
        EXPECT_TRUE(proto_error(pw_host.host, four));
    }
    {  // bad SPAKE2 messages: length, side byte, element
        // Variant 0 is one byte short, variant 1 carries the side byte that the host's own
        // messages use, and variant 2 keeps the type and side bytes but zeroes the element.
        for (int variant = 0; variant < 3; ++variant) {
            Ends e(false, "123456", "123456");
            Bytes m = e.first;
            if (variant == 0) m.pop_back();
            if (variant == 1) m[1] = 0x42;
            if (variant == 2) std::fill(m.begin() + 2, m.end(), 0);
            EXPECT_TRUE(proto_error(e.host, m)) << variant;
        }
    }
    {  // message A not yet taken
        // Built without Ends, because its constructor would already take the first message.
        auto c = pairing_begin(Role::Caller, 1, false, "123456");
        auto h = pairing_begin(Role::Host, 1, false, "123456");
        ASSERT_TRUE(c.ok() && h.ok());
        // Message A is copied straight out of the state, so the host gets a valid first message
        // while the caller's record still counts it as not taken.
        auto* st = std::get_if<pairing::CallerSent>(&c->state);
        ASSERT_NE(st, nullptr);
        Bytes first{kPayloadCallerPassword};
        first.insert(first.end(), st->msg_a.begin(), st->msg_a.end());
        auto b = pairing_step(*h, first);
        ASSERT_FALSE(b.failure);
        EXPECT_TRUE(proto_error(*c, b.reply));
    }
    {  // a tag where the reply is due, and a reply where the tag is due
        Ends e(false, "123456", "123456");
        auto b = pairing_step(e.host, e.first);
        Bytes tag(33, 0);
        tag[0] = kPayloadConfirm;
        EXPECT_TRUE(proto_error(e.caller, tag));
        // The host has replied and now waits for a tag, so its own reply coming back is the wrong
        // type.
        EXPECT_TRUE(proto_error(e.host, b.reply));
    }
}

}  // namespace
}  // namespace tavro::proto
