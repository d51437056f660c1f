/*
 * Checks the SPAKE2 exchange against fixed vectors, between two local sides and with a Python peer
 * run as a child process. Each side starts from a password, two identities and 64 random bytes,
 * sends its 33-byte message, and finishes with the other side's message to get a 32-byte secret. A
 * wrong password isn't reported as an error but yields different secrets, so the tests compare
 * both ends. The Python cases need /usr/bin/python3 with the spake2 package.
 */
#include "proto/src/spake2.h"

#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "proto/src/pairing.h"
#include "tests/proto/child_process.h"
#include "tests/proto/hex.h"

namespace tavro::proto {
namespace {

using namespace std::chrono_literals;
using test::hex;
using test::unhex;

// Debian's interpreter: the one that sees the python3-spake2 package.
constexpr char kPython[] = "/usr/bin/python3";

// Plays one SPAKE2 side: prints its message, reads the peer's, prints the secret.
constexpr char kPeerScript[] = R"(
import sys
from spake2 import SPAKE2_A, SPAKE2_B
side, pw, ida, idb = sys.argv[1:5]
cls = SPAKE2_A if side == "A" else SPAKE2_B
s = cls(pw.encode(), idA=ida.encode(), idB=idb.encode())
print(s.start().hex(), flush=True)
peer = bytes.fromhex(sys.stdin.readline().strip())
print(s.finish(peer).hex(), flush=True)
)";

std::array<std::uint8_t, 64> seq_bytes(std::uint8_t first) {
    std::array<std::uint8_t, 64> r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(first + i);
    return r;
}

std::array<std::uint8_t, 64> random64() {
    std::array<std::uint8_t, 64> r;
    EXPECT_TRUE(os_random(r));
    return r;
}

Spake2 start(Spake2Side side, std::string_view pw, std::span<const std::uint8_t, 64> rnd,
             std::string_view a = kIdCaller, std::string_view b = kIdHost) {
    auto s = Spake2::start(side, as_bytes(pw), a, b, rnd);
    EXPECT_TRUE(s.ok());
    return std::move(*s);
}

TEST(Spake2, FixedElementsAreTheLibrarys) {
    EXPECT_EQ(hex(kSpake2M), "15cfd18e385952982b6a8f8c7854963b58e34388c8e6dae891db756481a02312");
    EXPECT_EQ(hex(kSpake2N), "f04f2e7eb734b2a8f8b472eaf9c3c632576ac64aea650b496a8a20ff00e583c3");
    crypto_init();
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(kSpake2M.data()), 1);
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(kSpake2N.data()), 1);

    test::ChildProcess py({kPython, "-c",
                           "from spake2.parameters.ed25519 import ParamsEd25519 as P\n"
                           "print(P.M.to_bytes().hex()); print(P.N.to_bytes().hex())"});
    ASSERT_TRUE(py.started());
    // The child prints M and then N, so the lines are read in that order. A missing line becomes
    // an empty string and fails the comparison.
    EXPECT_EQ(py.read_line(20s).value_or(""), hex(kSpake2M));
    EXPECT_EQ(py.read_line(20s).value_or(""), hex(kSpake2N));
}

// Computed with python-spake2 0.8 fed the same 64 bytes in the reverse order (it reads
// its entropy big-endian).
TEST(Spake2, KnownAnswer) {
    auto a = start(Spake2Side::A, "123456", seq_bytes(0));
    auto b = start(Spake2Side::B, "123456", seq_bytes(64));
    // The first byte is the side, 41 for A and 42 for B; the other 32 are the blinded curve point.
    EXPECT_EQ(hex(a.message()),
              "412d6f6e40d9a2154cfb7916b6bc25d8fdf5b58caa2688a0fc1bf31b53b30ca6cd");
    EXPECT_EQ(hex(b.message()),
              "4269bd9d78099fd0b056227b46f57f9ba0065243e0558a9f3c7eb5510bb6a6b6c7");
    auto ka = a.finish(b.message());
    auto kb = b.finish(a.message());
    ASSERT_TRUE(ka.ok());
    ASSERT_TRUE(kb.ok());
    EXPECT_EQ(hex(*ka), "e4354ae78adee75c0e06d41710a8cf7faab91806b344cfcdbe28e28ec30a7a5c");
    EXPECT_EQ(*ka, *kb);
}

TEST(Spake2, WrongPasswordGivesOtherSecrets) {
    auto a = start(Spake2Side::A, "123456", random64());
    auto b = start(Spake2Side::B, "123457", random64());
    auto ka = a.finish(b.message());
    auto kb = b.finish(a.message());
    ASSERT_TRUE(ka.ok() && kb.ok());
    EXPECT_NE(*ka, *kb);
}

TEST(Spake2, RefusesBadMessages) {
    auto a = start(Spake2Side::A, "123456", random64());
    auto b = start(Spake2Side::B, "123456", random64());
    Bytes good(b.message().begin(), b.message().end());
    // Each case edits a new copy of good, so the changes don't add up. The first one changes
    // nothing and shows that good is accepted.
    auto with = [&](auto change) {
        Bytes m = good;
        change(m);
        return a.finish(m).ok();
    };
    EXPECT_TRUE(with([](Bytes&) {}));
    EXPECT_FALSE(with([](Bytes& m) { m.pop_back(); }));
    EXPECT_FALSE(with([](Bytes& m) { m.push_back(0); }));
    EXPECT_FALSE(with([](Bytes& m) { m[0] = 0x41; }));  // own side
    EXPECT_FALSE(with([](Bytes& m) { m[0] = 0x53; }));
    // The identity, a low-order point and a non-canonical encoding.
    EXPECT_FALSE(with([](Bytes& m) {
        // Points are encoded as little-endian y, so 1 followed by zeros is y = 1, the identity.
        std::fill(m.begin() + 1, m.end(), 0);
        m[1] = 1;
    }));
    EXPECT_FALSE(with([](Bytes& m) {
        std::fill(m.begin() + 1, m.end(), 0);
        // EC, thirty times FF and then 7F is y = p - 1 with p = 2^255 - 19, that is -1, the point
        // of order two.
        m[1] = 0xEC;
        std::fill(m.begin() + 2, m.end() - 1, 0xFF);
        m[32] = 0x7F;
    }));
    EXPECT_FALSE(with([](Bytes& m) { std::fill(m.begin() + 1, m.end(), 0xFF); }));
    // A's own element sent back with B's side byte.
    EXPECT_FALSE(with(
        [&](Bytes& m) { std::copy(a.message().begin() + 1, a.message().end(), m.begin() + 1); }));
    // pw*N: the unblinded difference is the identity.
    EXPECT_FALSE(with([&](Bytes& m) {
        // Repeats the derivation of the password scalar: 48 bytes from HKDF, read as a big-endian
        // number and reduced modulo the group order. libsodium takes 64 little-endian bytes, so
        // the output is reversed into the low 48 and the upper 16 stay zero. It must match the
        // scalar used by Spake2, or pw*N wouldn't cancel and finish would succeed.
        auto pw_scalar = [] {
            Bytes wide = hkdf({}, as_bytes("123456"), as_bytes("SPAKE2 pw"), 48);
            std::array<std::uint8_t, 64> le{};
            std::reverse_copy(wide.begin(), wide.end(), le.begin());
            Key32 s;
            crypto_core_ed25519_scalar_reduce(s.data(), le.data());
            return s;
        }();
        // The noclamp form keeps the scalar as it is; clamping would alter its bits and the
        // product would no longer be pw*N.
        ASSERT_EQ(
            crypto_scalarmult_ed25519_noclamp(m.data() + 1, pw_scalar.data(), kSpake2N.data()), 0);
    }));
}

struct InteropCase {
    // The side the Python script plays; our code takes the other.
    Spake2Side python_side;
    bool open;
    const char* our_pw;
    const char* python_pw;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InteropCase.
void PrintTo(const InteropCase& c, std::ostream* os) {
    *os << "python side " << static_cast<char>(c.python_side) << (c.open ? ", open" : ", password")
        << ", ours " << c.our_pw << ", python " << c.python_pw;
}

class Spake2Interop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(Spake2Interop, SameSecretOnlyWithSamePassword) {
    const auto c = GetParam();
    const std::string_view id_a = c.open ? kIdCallerOpen : kIdCaller;
    const std::string_view id_b = c.open ? kIdHostOpen : kIdHost;
    const bool py_a = c.python_side == Spake2Side::A;
    test::ChildProcess py({kPython, "-c", kPeerScript, py_a ? "A" : "B", c.python_pw,
                           std::string(id_a), std::string(id_b)});
    ASSERT_TRUE(py.started());
    auto ours = start(py_a ? Spake2Side::B : Spake2Side::A, c.our_pw, random64(), id_a, id_b);

    // The order follows the script: it prints its message at once, then blocks on a line from
    // stdin, and prints the secret only after reading ours.
    auto theirs = py.read_line(20s);
    ASSERT_TRUE(theirs.has_value()) << "python3-spake2 peer gave no message";
    ASSERT_TRUE(py.write_line(hex(ours.message())));
    auto their_key = py.read_line(20s);
    ASSERT_TRUE(their_key.has_value());

    auto our_key = ours.finish(unhex(*theirs));
    ASSERT_TRUE(our_key.ok()) << our_key.error();
    EXPECT_EQ(their_key->size(), 64u);
    // One check serves both outcomes: the secrets must be equal exactly when the passwords are.
    // The string_view makes this compare the text and not the pointers.
    EXPECT_EQ(hex(*our_key) == *their_key, std::string_view(c.our_pw) == c.python_pw);
}

INSTANTIATE_TEST_SUITE_P(BothRoles, Spake2Interop,
                         ::testing::Values(InteropCase{Spake2Side::A, false, "123456", "123456"},
                                           InteropCase{Spake2Side::B, false, "123456", "123456"},
                                           InteropCase{Spake2Side::A, true, "000000", "000000"},
                                           InteropCase{Spake2Side::B, true, "000000", "000000"},
                                           InteropCase{Spake2Side::A, false, "123456", "123457"},
                                           InteropCase{Spake2Side::B, false, "654321", "654320"}),
                         [](const ::testing::TestParamInfo<InteropCase>& info) {
                             // Names must be unique within the suite, for example
                             // PythonA_Password_Wrong, so a second case with the same side, mode
                             // and outcome would clash.
                             const auto& c = info.param;
                             return std::string(c.python_side == Spake2Side::A ? "PythonA"
                                                                               : "PythonB") +
                                    (c.open ? "_Open" : "_Password") +
                                    (std::string_view(c.our_pw) == c.python_pw ? "_Same"
                                                                               : "_Wrong");
                         });

}  // namespace
}  // namespace tavro::proto
