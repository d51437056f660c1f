#include "platform/protect.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/crypto.h"
#include "fixture.h"

using namespace tavro;
using namespace tavro::test;

namespace {
class Protect : public StoreTest {};
const Bytes kSecret(32, 0x5a);
}  // namespace

TEST_F(Protect, RoundTripNeedsTheSameEntropyAndKey) {
    auto blob = protect_data(kSecret, as_bytes("entropy-one"));
    ASSERT_TRUE(blob.ok()) << blob.error->text;
    EXPECT_EQ(mode_of(key_path()), 0600u);
    EXPECT_EQ(mode_of(key_path().parent_path()), 0700u);

    auto back = unprotect_data(blob.data, as_bytes("entropy-one"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.data, kSecret);

    auto other = unprotect_data(blob.data, as_bytes("entropy-two"));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error->text, "CryptUnprotectData: the data is invalid");
    EXPECT_FALSE(other.error->transient);

    Bytes tampered = blob.data;
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_FALSE(unprotect_data(tampered, as_bytes("entropy-one")).ok());

    // Another account: another master key.
    write_file(key_path(), std::string(32, 'k'));
    EXPECT_FALSE(unprotect_data(blob.data, as_bytes("entropy-one")).ok());
}

TEST_F(Protect, KeyFileStates) {
    auto blob = protect_data(kSecret, {});
    ASSERT_TRUE(blob.ok());
    struct Case {
        const char* name;
        std::function<void()> make;
        bool transient;
        std::string text;
    };
    const std::string real_key = read_file(key_path());
    const std::vector<Case> cases = {
        {"missing", [&] { fs::remove(key_path()); }, false,
         "CryptUnprotectData: No such file or directory (os error 2)"},
        {"short", [&] { write_file(key_path(), real_key.substr(0, 31)); }, false,
         "CryptUnprotectData: key file damaged"},
        {"long", [&] { write_file(key_path(), real_key + "x"); }, false,
         "CryptUnprotectData: key file damaged"},
        {"a directory (cannot be read now)",
         [&] {
             fs::remove(key_path());
             fs::create_directory(key_path());
         },
         true, "CryptUnprotectData: key file is not a regular file"},
        {"a symlink to the real key",
         [&] {
             write_file(key_path().string() + ".real", real_key);
             fs::remove(key_path());
             fs::create_symlink(key_path().string() + ".real", key_path());
         },
         true, "CryptUnprotectData: Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(key_path(), ec);
        write_file(key_path(), real_key);
        c.make();
        auto r = unprotect_data(blob.data, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->transient, c.transient);
        EXPECT_EQ(r.error->text, c.text);
    }
    // Unprotection never creates a key.
    fs::remove_all(key_path());
    EXPECT_FALSE(unprotect_data(blob.data, {}).ok());
    EXPECT_FALSE(fs::exists(key_path()));
}

TEST_F(Protect, ExistingKeyIsNeverReplaced) {
    write_file(key_path(), std::string(31, 'z'));
    auto r = protect_data(kSecret, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->text, "CryptProtectData: key file damaged");
    EXPECT_EQ(read_file(key_path()), std::string(31, 'z'));
}

TEST_F(Protect, InjectedFaults) {
    set_protect_fault(ProtectFault::ProtectFails);
    auto p = protect_data(kSecret, {});
    EXPECT_FALSE(p.ok());
    EXPECT_TRUE(p.error->text.starts_with("CryptProtectData: "));
    set_protect_fault(ProtectFault::None);
    auto good = protect_data(kSecret, {});
    ASSERT_TRUE(good.ok());
    set_protect_fault(ProtectFault::UnprotectTransient);
    auto t = unprotect_data(good.data, {});
    EXPECT_TRUE(!t.ok() && t.error->transient);
    set_protect_fault(ProtectFault::UnprotectFails);
    auto f = unprotect_data(good.data, {});
    EXPECT_TRUE(!f.ok() && !f.error->transient);
    set_protect_fault(ProtectFault::None);
}
