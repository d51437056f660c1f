/*
 * Seals data into authenticated frames and opens them again. A frame is a type byte, an eight-byte
 * big-endian counter, the ciphertext and a 16-byte tag, so it is 25 bytes longer than its
 * plaintext. Sender and receiver each hold a SealKey made from the same key and session id, and
 * their counters must advance together: a frame opens only when it carries the counter the
 * receiver expects. The last cases put the relay's session prefix in front of a payload.
 */
#include "proto/src/seal.h"

#include <gtest/gtest.h>

#include "proto/src/peer_msg.h"
#include "tests/proto/hex.h"

namespace tavro::proto {
namespace {

using test::hex;
using test::unhex;

Key32 seq_key() {
    Key32 k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
    return k;
}

// Vectors from Python's cryptography ChaCha20Poly1305 (RFC 8439) with nonce 00000000
// followed by the big-endian counter.
TEST(SealedFrame, KnownAnswer) {
    SealKey k(seq_key(), 7);
    auto f = seal_frame(k, {});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(hex(*f),
              "10"
              "0000000000000000"
              "1da0a234714568f4ce1de6b78f314e19");
    EXPECT_EQ(k.counter, 1u);

    SealKey k5(seq_key(), 0x01020304, 5);
    auto g = seal_frame(k5, as_bytes("hello"));
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(hex(*g),
              "10"
              "0000000000000005"
              "a4ad8f704d"
              "d244e26d3fb8b2c843caeeeb70c45e67");

    // The receiver has to start at 5, the counter in the frame; a successful open moves it to 6.
    SealKey r(seq_key(), 0x01020304, 5);
    auto p = open_frame(r, *g);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(std::string(p->begin(), p->end()), "hello");
    EXPECT_EQ(r.counter, 6u);
}

TEST(SealedFrame, StrictOrder) {
    SealKey tx(seq_key(), 9), rx(seq_key(), 9);
    auto f0 = seal_frame(tx, as_bytes("zero"));
    auto f1 = seal_frame(tx, as_bytes("one"));
    ASSERT_TRUE(f0.ok() && f1.ok());
    EXPECT_EQ((*f1)[8], 1);
    // f1 carries counter 1 while rx expects 0. The refusal leaves rx at 0, so f0 still opens next.
    EXPECT_FALSE(open_frame(rx, *f1).ok());  // reordered
    EXPECT_EQ(rx.counter, 0u);
    EXPECT_TRUE(open_frame(rx, *f0).ok());
    EXPECT_FALSE(open_frame(rx, *f0).ok());  // replayed
    EXPECT_TRUE(open_frame(rx, *f1).ok());
    EXPECT_EQ(rx.counter, 2u);
}

TEST(SealedFrame, Refusals) {
    SealKey tx(seq_key(), 7);
    auto f = seal_frame(tx, as_bytes("payload"));
    ASSERT_TRUE(f.ok());
    // Each call uses a new receiver, so the cases don't affect each other, and a refused frame
    // must also leave the counter at 0.
    auto refused = [&](Bytes frame, std::uint32_t sid = 7) {
        SealKey rx(seq_key(), sid);
        bool bad = !open_frame(rx, frame).ok();
        return bad && rx.counter == 0;
    };
    // The untouched frame has to open, or the refusals below would prove nothing.
    EXPECT_FALSE(refused(*f));
    Bytes flipped = *f;
    flipped.back() ^= 1;
    EXPECT_TRUE(refused(flipped));
    Bytes ct_flipped = *f;
    ct_flipped[10] ^= 1;
    EXPECT_TRUE(refused(ct_flipped));
    EXPECT_TRUE(refused(*f, 8));  // other session id, other aad
    Bytes type = *f;
    type[0] = 0x11;
    EXPECT_TRUE(refused(type));
    EXPECT_TRUE(refused(Bytes(f->begin(), f->begin() + 24)));
    // 24 bytes are the nine of the header and 15 more, one short of a full tag.
    Bytes short24(24, 0);
    short24[0] = kPayloadSealed;
    EXPECT_TRUE(refused(short24));
    EXPECT_TRUE(refused({}));
    SealKey other_key(Key32{}, 7);
    EXPECT_FALSE(open_frame(other_key, *f).ok());
}

TEST(SealedFrame, EmptyPlaintextOpensThenFailsToDecode) {
    SealKey tx(seq_key(), 3), rx(seq_key(), 3);
    auto f = seal_frame(tx, {});
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f->size(), 25u);
    auto p = open_frame(rx, *f);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p->empty());
    // The counter advances because the frame itself is authentic; that the plaintext is no message
    // is found only by the decoder.
    EXPECT_EQ(rx.counter, 1u);
    EXPECT_FALSE(decode_peer_msg(*p).ok());
}

TEST(SealedFrame, CounterExhaustion) {
    // At 2^64 - 1 sealing fails instead of wrapping, since a return to 0 would use a nonce again
    // under the same key.
    SealKey tx(seq_key(), 1, ~std::uint64_t{0});
    auto f = seal_frame(tx, as_bytes("x"));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), kErrCounterExhausted);
    EXPECT_EQ(tx.counter, ~std::uint64_t{0});

    // A valid frame carrying the last counter still cannot be taken.
    SealKey last(seq_key(), 1, ~std::uint64_t{0} - 1);
    auto g = seal_frame(last, as_bytes("x"));
    ASSERT_TRUE(g.ok());
    SealKey rx(seq_key(), 1, ~std::uint64_t{0} - 1);
    ASSERT_TRUE(open_frame(rx, *g).ok());
    EXPECT_EQ(rx.counter, ~std::uint64_t{0});
}

TEST(SealedFrame, LargestMessageFitsTheRelayPayload) {
    peer::Chat c;
    c.text.assign(kMaxPeerMsgSize - 4, 'x');
    auto plain = encode_peer_msg(c);
    ASSERT_TRUE(plain.ok());
    SealKey tx(seq_key(), 1), rx(seq_key(), 1);
    auto f = seal_frame(tx, *plain);
    ASSERT_TRUE(f.ok());
    // The limits are tied together: kMaxPeerMsgSize plus 25 bytes of sealing is kMaxRelayPayload,
    // and four bytes of session id more is kMaxRelayMessage. Changing one alone breaks this test.
    EXPECT_EQ(f->size(), kMaxRelayPayload);
    auto m = relay_frame(1, *f);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->size(), kMaxRelayMessage);
    auto back = parse_relay_frame(*m);
    ASSERT_TRUE(back.has_value());
    auto p = open_frame(rx, back->payload);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(decode_peer_msg(*p).ok());
    f->push_back(0);
    EXPECT_FALSE(relay_frame(1, *f).ok());
}

TEST(SealKey, WipedOnMove) {
    SealKey a(seq_key(), 5);
    SealKey b = std::move(a);
    // A move carries over the key and the aad and clears the key in the source, so a and b are
    // read after their moves on purpose.
    EXPECT_EQ(a.key, Key32{});
    EXPECT_EQ(b.key, seq_key());
    SealKey c(Key32{1}, 6);
    c = std::move(b);
    EXPECT_EQ(c.key, seq_key());
    EXPECT_EQ(b.key, Key32{});
    EXPECT_EQ(c.aad, (std::array<std::uint8_t, 4>{0, 0, 0, 5}));
}

TEST(RelayFrame, SidPrefix) {
    auto m = relay_frame(0x0A0B0C0D, as_bytes("xy"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(hex(*m), "0a0b0c0d7879");
    auto p = parse_relay_frame(*m);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->sid, 0x0A0B0C0Du);
    EXPECT_EQ(p->payload.size(), 2u);

    EXPECT_FALSE(parse_relay_frame(unhex("000001")).has_value());
    auto empty = parse_relay_frame(unhex("ffffffff"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->sid, 0xFFFFFFFFu);
    EXPECT_TRUE(empty->payload.empty());
}

}  // namespace
}  // namespace tavro::proto
