/*
 * Pins the binary form of peer messages by encoding and decoding them and comparing bytes. A
 * message is a varint tag, equal to the index of its variant, followed by its fields without names
 * or padding. The cases cover exact encodings, varint limits, oversized lengths and the limit on
 * total size. Later ones check the separate validation of cursor shapes and the mapping between
 * input items and peer messages.
 */
#include "proto/src/peer_msg.h"

#include <gtest/gtest.h>

#include "proto/src/remote_input.h"
#include "tests/proto/hex.h"

namespace tavro::proto {
namespace {

using test::hex;
using test::unhex;

// A failed encoding is recorded with EXPECT and gives empty Bytes, since ASSERT macros work only
// in functions that return void.
Bytes enc(const PeerMsg& m) {
    auto r = encode_peer_msg(m);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : Bytes{};
}

bool decodes(std::string_view h) {
    return decode_peer_msg(unhex(h)).ok();
}

// One instance of every variant, with values that need multi-byte varints.
std::vector<PeerMsg> all_variants() {
    // The Hello text is split after \x9F because a hex escape takes in every hex digit that
    // follows, and the e would be one.
    return {
        peer::Hello{1,
                    "Ay\xC5\x9F"
                    "e\x01\x11",
                    1},
        peer::Accept{true, 1, 1920, 1080},
        peer::Frame{70000,
                    3840,
                    2160,
                    {Tile{0, 64, 64, 64, Bytes{0xFF, 0xD8, 0xFF, 0xD9}}, Tile{65535, 1, 2, 3, {}}}},
        peer::FrameAck{300},
        peer::MouseMove{65535, 0},
        peer::MouseButton{2, true},
        peer::Wheel{-32768, 32767},
        peer::Key{0x1D, true, false},
        peer::Chat{"merhaba d\xC3\xBCnya"},
        peer::Bye{static_cast<std::uint8_t>(ByeReason::CaptureFailed)},
        peer::Caps{kCapCursorChannel},
        peer::CursorShape{7, 1, 1, 0, 0, Bytes{1, 2, 3, 4}},
        peer::CursorPos{100, 200, true, 4294967295u},
    };
}

TEST(PeerMsgCodec, RoundTripsEveryVariant) {
    auto all = all_variants();
    ASSERT_EQ(all.size(), 13u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The list must stay in the order of the variant's alternatives. The index doubles as the
        // tag on the wire, so moving an alternative would change the encoding of others.
        ASSERT_EQ(all[i].index(), i);
        Bytes b = enc(all[i]);
        EXPECT_EQ(b[0], i);
        auto d = decode_peer_msg(b);
        ASSERT_TRUE(d.ok()) << i;
        EXPECT_EQ(*d, all[i]) << i;
        // Every strict prefix fails, and so does one trailing byte.
        for (std::size_t n = 0; n < b.size(); ++n)
            EXPECT_FALSE(decode_peer_msg(std::span(b.data(), n)).ok()) << i << " prefix " << n;
        b.push_back(0);
        EXPECT_FALSE(decode_peer_msg(b).ok()) << i;
    }
}

TEST(PeerMsgCodec, KnownEncodings) {
    // 300 is 2 * 128 + 44, so the low seven bits go first as 2c with the continuation bit set,
    // giving ac, and then 02.
    EXPECT_EQ(hex(enc(peer::FrameAck{300})), "03ac02");
    // Signed values are zigzag coded before the varint: -1 becomes 1, 1 becomes 2, and -32768
    // becomes 65535, which is ff ff 03.
    EXPECT_EQ(hex(enc(peer::Wheel{-1, 1})), "060102");
    EXPECT_EQ(hex(enc(peer::Wheel{-32768, 0})), "06ffff0300");
    EXPECT_EQ(hex(enc(peer::Hello{1, "", 1})), "00010001");
    EXPECT_EQ(hex(enc(peer::Accept{true, 0, 128, 1})), "010100800101");
    // 200 stays a single raw byte here; as a varint it would take two, c8 01.
    EXPECT_EQ(hex(enc(peer::Bye{200})), "09c8");
    EXPECT_EQ(hex(enc(peer::CursorPos{1, 2, false, 0})), "0c01020000");
}

TEST(PeerMsgCodec, FieldLimits) {
    EXPECT_FALSE(decodes("01 02 00 01 01"));               // Accept ok = 2
    EXPECT_FALSE(decodes("01 01 02 01 01"));               // Accept control = 2
    auto a = decode_peer_msg(unhex("01 01 81 00 01 01"));  // control as two bytes
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(std::get<peer::Accept>(*a).control, 1);
    // Four bytes carry 28 bits, leaving four for the fifth, so 0f is its largest value and 10
    // would overflow 32 bits.
    EXPECT_FALSE(decodes("01 01 00 80 80 80 80 10 01"));  // u32 fifth byte 0x10
    auto w = decode_peer_msg(unhex("01 01 00 ff ff ff ff 0f 01"));
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(std::get<peer::Accept>(*w).width, 0xFFFFFFFFu);

    EXPECT_FALSE(decodes("04 ff ff 04 00"));  // u16 third byte 4
    auto m = decode_peer_msg(unhex("04 ff ff 03 80 00"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(std::get<peer::MouseMove>(*m), (peer::MouseMove{65535, 0}));

    auto mb = decode_peer_msg(unhex("05 07 01"));
    ASSERT_TRUE(mb.ok());
    EXPECT_EQ(std::get<peer::MouseButton>(*mb).button, 7);
    EXPECT_FALSE(decodes("05 00 02"));  // bool 2
    EXPECT_TRUE(decodes("09 c8"));

    EXPECT_FALSE(decodes("0d"));                 // tag 13
    EXPECT_TRUE(decodes("8c 00 01 02 00 00"));   // tag 12 as two bytes
    EXPECT_FALSE(decodes("8c 80 80 80 80 80"));  // tag varint too long
    EXPECT_FALSE(decodes("08 02 c3 28"));        // invalid UTF-8
    EXPECT_FALSE(decodes("08 05 61"));           // text longer than the input
    EXPECT_FALSE(decodes(""));

    // len: ten bytes allowed when the tenth is at most 1.
    EXPECT_FALSE(decodes("08 80 80 80 80 80 80 80 80 80 02"));
    EXPECT_FALSE(decodes("08 ff ff ff ff ff ff ff ff ff 01"));  // huge len, no input
    EXPECT_TRUE(decodes("08 80 80 80 80 80 80 80 80 80 00"));   // zero in ten bytes
}

TEST(PeerMsgCodec, HugeCountsFailWithoutReserving) {
    // 1,000,000 tiles declared in a 20-byte input.
    Bytes b = unhex("02 01 02 03 c0 84 3d");
    while (b.size() < 20) b.push_back(0);
    // The 13 zero bytes of padding are enough for two tiles of five one-byte fields, and the third
    // tile runs out of input.
    EXPECT_FALSE(decode_peer_msg(b).ok());
    // A bytes field declaring 2^63 bytes.
    EXPECT_FALSE(decodes("0b 01 01 01 00 00 80 80 80 80 80 80 80 80 80 01"));
}

TEST(PeerMsgCodec, SizeLimit) {
    peer::Chat c;
    // The overhead is four bytes: one for the tag and three for the varint length.
    c.text.assign(kMaxPeerMsgSize - 4, 'a');
    auto ok = encode_peer_msg(c);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->size(), kMaxPeerMsgSize);
    EXPECT_TRUE(decode_peer_msg(*ok).ok());
    c.text.push_back('a');
    auto big = encode_peer_msg(c);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), kErrPeerMsgTooLarge);
    Bytes over(kMaxPeerMsgSize + 1, 0);
    over[0] = 8;
    EXPECT_FALSE(decode_peer_msg(over).ok());
}

TEST(PeerMsgValidate, CursorShape) {
    auto shape = [](std::uint16_t w, std::uint16_t h, std::uint16_t hx, std::uint16_t hy,
                    std::size_t n) {
        return PeerMsg(peer::CursorShape{1, w, h, hx, hy, Bytes(n)});
    };
    // 128 by 128 at four bytes each is 65536 bytes. The third and fourth arguments must be below
    // the width and height, so 127 is the largest that passes.
    EXPECT_TRUE(validate_peer_msg(shape(128, 128, 127, 127, 65536)));
    EXPECT_TRUE(validate_peer_msg(shape(1, 1, 0, 0, 4)));
    EXPECT_FALSE(validate_peer_msg(shape(129, 1, 0, 0, 129 * 4)));
    EXPECT_FALSE(validate_peer_msg(shape(1, 0, 0, 0, 0)));
    EXPECT_FALSE(validate_peer_msg(shape(4, 4, 4, 0, 64)));
    EXPECT_FALSE(validate_peer_msg(shape(4, 4, 0, 4, 64)));
    EXPECT_FALSE(validate_peer_msg(shape(4, 4, 0, 0, 63)));
    EXPECT_TRUE(validate_peer_msg(peer::Chat{"x"}));
}

TEST(RemoteInputItem, MapsToPeerMessages) {
    const RemoteInput items[] = {input::MouseMove{1, 65535}, input::MouseButton{1, 1},
                                 input::Wheel{-120, 240}, input::Key{1, 0, 0x48}};
    for (const auto& item : items) {
        PeerMsg m = to_peer_msg(item);
        // Input kinds 0 to 3 sit at peer tags 4 to 7, so the offset of 4 holds only while both
        // variants keep the same order.
        EXPECT_EQ(m.index(), 4 + item.index());
        auto back = remote_input_of(m);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, item);
    }
    EXPECT_EQ(std::get<peer::Key>(to_peer_msg(input::Key{1, 0, 0x48})),
              (peer::Key{0x48, true, false}));
    EXPECT_FALSE(remote_input_of(peer::Chat{"x"}).has_value());
}

}  // namespace
}  // namespace tavro::proto
