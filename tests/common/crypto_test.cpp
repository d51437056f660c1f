/*
 * Compares HMAC-SHA-256 and HKDF results with known answers, then checks random bytes, byte
 * comparison and wiping by their properties. Inputs and expected values are written in hex: the
 * first helper turns hex into bytes for keys and salts, the second turns results back into
 * lowercase hex to be compared as text.
 */
#include "common/crypto.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {
Bytes unhex(std::string_view h) {
    Bytes out;
    // Takes two digits at a time, so "4a656665" gives the four bytes 4a 65 66 65. An odd last
    // digit is dropped silently, and std::stoi throws if a pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}
std::string hex(std::span<const std::uint8_t> b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (auto c : b) s += {d[c >> 4], d[c & 15]};
    return s;
}
}  // namespace

TEST(Crypto, HmacSha256Rfc4231) {
    crypto_init();
    struct Case {
        Bytes key;
        std::string data;
        const char* mac;
    } cases[] = {
        {Bytes(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {unhex("4a656665"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(hmac_sha256(c.key, as_bytes(c.data))), c.mac);
}

TEST(Crypto, HkdfRfc5869) {
    struct Case {
        Bytes ikm, salt, info;
        std::size_t len;
        const char* prk;
        const char* okm;
    } cases[] = {
        {Bytes(22, 0x0b), unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"), 42,
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {Bytes(22, 0x0b), {}, {}, 42,
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(hkdf_extract(c.salt, c.ikm)), c.prk);
        EXPECT_EQ(hex(hkdf(c.salt, c.ikm, c.info, c.len)), c.okm);
    }
    // HKDF numbers its 32-byte blocks with one byte, so 255 * 32 = 8160 bytes is the most it can
    // give. One byte more yields an empty result, not a shortened one.
    EXPECT_EQ(hkdf({}, Bytes(1), {}, 255 * 32).size(), 255u * 32);
    EXPECT_TRUE(hkdf({}, Bytes(1), {}, 255 * 32 + 1).empty());
}

TEST(Crypto, RandomAndCompare) {
    Bytes a(64), b(64);
    ASSERT_TRUE(os_random(a));
    ASSERT_TRUE(os_random(b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(ct_equal(a, a));
    EXPECT_FALSE(ct_equal(a, b));
    // Lengths of 64 and 63 compare unequal even though the shared 63 bytes match.
    EXPECT_FALSE(ct_equal(a, std::span(a).first(63)));
    wipe(a);
    EXPECT_EQ(a, Bytes(64, 0));
}
