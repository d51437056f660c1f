/*
 * Secrets are protected and opened again under a master key kept in a file, while the tests change
 * the entropy, the blob, the key file or the environment in between. Protecting creates the key
 * file when there is none, and opening uses what is there, so most tests begin with protect_data
 * to get both a key and a matching blob. Errors carry a text and a transient flag, and both are
 * checked, because the store sets a database aside on a lasting error but keeps it on a passing
 * one. The account fixture leaves the key path to be worked out from the account's home.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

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

    // Wrong entropy gives the same text as broken data and counts as lasting, since trying again
    // cannot help.
    auto other = unprotect_data(blob.data, as_bytes("entropy-two"));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error->text, "CryptUnprotectData: the data is invalid");
    EXPECT_FALSE(other.error->transient);

    Bytes tampered = blob.data;
    // The blob is 73 bytes, so this changes byte 36, inside the encrypted data at bytes 25 to 56.
    // The tag no longer matches.
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_FALSE(unprotect_data(tampered, as_bytes("entropy-one")).ok());

    // Another account: another master key.
    write_file(key_path(), std::string(32, 'k'));
    EXPECT_FALSE(unprotect_data(blob.data, as_bytes("entropy-one")).ok());
}

// The blob format on its own: what protect_data makes opens with the master key alone,
// and a blob sealed with that key opens through unprotect_data.
TEST_F(Protect, BlobsOpenWithTheMasterKeyAlone) {
    auto blob = protect_data(kSecret, as_bytes("entropy-one"));
    ASSERT_TRUE(blob.ok());
    const std::string file = read_file(key_path());
    // The key file holds the bare key bytes. The check also keeps the copy below within the 32
    // bytes of the array.
    ASSERT_EQ(file.size(), 32u);
    Key32 key;
    std::copy(file.begin(), file.end(), key.begin());

    EXPECT_TRUE(protected_blob_well_formed(blob.data));
    EXPECT_EQ(open_protected_blob(blob.data, as_bytes("entropy-one"), key), kSecret);
    EXPECT_FALSE(open_protected_blob(blob.data, as_bytes("entropy-two"), key));

    // Passed in by the caller, so the sealed bytes are repeatable; the other 21 bytes are zero.
    const std::array<std::uint8_t, 24> nonce{9, 9, 9};
    const Bytes sealed = seal_protected_blob(kSecret, as_bytes("entropy-one"), key, nonce);
    // Version byte, nonce, data and tag: 1 + 24 + 32 + 16 = 73.
    EXPECT_EQ(sealed.size(), 1 + 24 + kSecret.size() + 16);
    auto back = unprotect_data(sealed, as_bytes("entropy-one"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.data, kSecret);

    // Another version byte, or no room for nonce and tag: not a blob, whatever the key.
    Bytes other_version = sealed;
    other_version[0] = 2;
    // One byte below the minimum of 1 + 24 + 16 = 41.
    const Bytes too_short(sealed.begin(), sealed.begin() + 40);
    // The cast gives both pointers one type, which the braced list needs: other_version is not
    // const but too_short is.
    for (const Bytes* bad : {static_cast<const Bytes*>(&other_version), &too_short}) {
        EXPECT_FALSE(protected_blob_well_formed(*bad));
        EXPECT_FALSE(open_protected_blob(*bad, as_bytes("entropy-one"), key));
        EXPECT_EQ(unprotect_data(*bad, as_bytes("entropy-one")).error->text,
                  "CryptUnprotectData: the data is invalid");
    }
    // The shortest blob holds empty data.
    const Bytes empty = seal_protected_blob({}, {}, key, nonce);
    EXPECT_EQ(empty.size(), 41u);
    // Empty data is a success that holds no bytes, distinct from the empty result of a failed
    // open.
    EXPECT_EQ(open_protected_blob(empty, {}, key), Bytes{});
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
    // Put back before each case, so the blob would open if the case did not change the key file.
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
             // The link leads to the right key and is still refused, so the key is not read
             // through a symbolic link. Error 40 is the number Linux gives for this.
             write_file(key_path().string() + ".real", real_key);
             fs::remove(key_path());
             fs::create_symlink(key_path().string() + ".real", key_path());
         },
         true, "CryptUnprotectData: Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // remove_all, because the case before may have left a directory or a link at the path.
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

TEST_F(Protect, ExistingKeyIsNeverReplacedButADamagedOneIsSetAside) {
    auto first = protect_data(kSecret, {});
    ASSERT_TRUE(first.ok());
    const std::string good = read_file(key_path());
    // A second call has to use the key it finds; a new one would make the first blob unreadable.
    ASSERT_TRUE(protect_data(kSecret, {}).ok());
    EXPECT_EQ(read_file(key_path()), good);

    // Opening with a key of the wrong length fails and leaves it as it is.
    write_file(key_path(), std::string(31, 'z'));
    auto r = unprotect_data(first.data, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->text, "CryptUnprotectData: key file damaged");
    // Opening must not move the damaged key, because a new key could not open the old blob anyway.
    EXPECT_EQ(read_file(key_path()), std::string(31, 'z'));

    // Making something new with it sets it aside beside itself, private, and makes a key.
    auto fresh = protect_data(kSecret, {});
    ASSERT_TRUE(fresh.ok()) << fresh.error->text;
    EXPECT_EQ(read_file(key_path()).size(), 32u);
    EXPECT_EQ(mode_of(key_path()), 0600u);
    std::vector<fs::path> aside;
    // Found by prefix, as the rest of the name is not fixed here.
    for (const auto& e : fs::directory_iterator(key_path().parent_path()))
        if (e.path().filename().string().starts_with("protect.key.damaged-"))
            aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), std::string(31, 'z'));
    EXPECT_EQ(mode_of(aside[0]), 0600u);
    auto back = unprotect_data(fresh.data, {});
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.data, kSecret);
}

TEST_F(Protect, AFifoAtTheKeyPathIsRefusedAtOnce) {
    auto blob = protect_data(kSecret, {});
    ASSERT_TRUE(blob.ok());
    fs::remove(key_path());
    // A plain open of a FIFO for reading waits until someone opens it for writing, so the key has
    // to be opened without waiting and its type checked.
    ASSERT_EQ(::mkfifo(key_path().c_str(), 0600), 0);
    for (bool create : {false, true}) {
        // A thread of its own is needed for the time limit to work; the future would also wait for
        // that thread when destroyed.
        auto done = std::async(std::launch::async, [&] {
            return create ? protect_data(kSecret, {}) : unprotect_data(blob.data, {});
        });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the stuck open return, so the test can end.
            const int fd = ::open(key_path().c_str(), O_WRONLY);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "the key file open waited for a writer";
        }
        auto r = done.get();
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error->transient);
        // Just the end is compared, because the two calls put different names in front.
        EXPECT_TRUE(r.error->text.ends_with("key file is not a regular file")) << r.error->text;
    }
}

TEST_F(Protect, AKeyFileOthersCanReadIsMadePrivateWhenOursElseReported) {
    auto blob = protect_data(kSecret, {});
    ASSERT_TRUE(blob.ok());
    // Readable by group and others, by the group alone, and by others alone, so a test of one set
    // of bits would not be enough.
    for (unsigned mode : {0644u, 0640u, 0606u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(key_path().c_str(), mode), 0);
        testing::internal::CaptureStderr();
        auto r = unprotect_data(blob.data, {});
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.ok()) << r.error->text;
        EXPECT_EQ(mode_of(key_path()), 0600u);
        EXPECT_EQ(log, "[store] key file " + key_path().string() +
                           " could be read by other accounts; made private\n");
    }
    // A private key says nothing; making new protected data goes the same way.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(unprotect_data(blob.data, {}).ok());
    ASSERT_EQ(::chmod(key_path().c_str(), 0644), 0);
    EXPECT_TRUE(protect_data(kSecret, {}).ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[store] key file " + key_path().string() +
                  " could be read by other accounts; made private\n");
    EXPECT_EQ(mode_of(key_path()), 0600u);

    // Another account's key is used as it is and reported each time.
    ASSERT_EQ(::chmod(key_path().c_str(), 0644), 0);
    // Giving a file away needs privileges. The checks above have already run when the test is
    // skipped here.
    if (::chown(key_path().c_str(), 12345, 12345) != 0)
        GTEST_SKIP() << "cannot give a file to another account here";
    // Twice, because the mode stays as it is and the report therefore has to come again.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        auto r = unprotect_data(blob.data, {});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(mode_of(key_path()), 0644u);
        EXPECT_EQ(log, "[store] key file " + key_path().string() +
                           " can be read by other accounts and is not ours; left as it is\n");
    }
}

// The key belongs to the account: HOME and XDG_DATA_HOME do not move it, and a key where
// earlier builds kept it is brought along.
class ProtectAccount : public Protect {
  public:
    // With the three variables cleared, the home set here decides the key path, and a test adds
    // back just what it wants to try.
    void SetUp() override {
        Protect::SetUp();
        env_.set("HOME", std::nullopt);
        env_.set("XDG_DATA_HOME", std::nullopt);
        ::unsetenv("TAVRO_PROTECT_KEY");
        set_protect_user_home(account());
    }
    void TearDown() override {
        // Set through a free function, so it would otherwise last into the next test.
        set_protect_user_home(std::nullopt);
        Protect::TearDown();
    }
    fs::path account() const { return base_ / "account"; }
    fs::path account_key() const {
        return account() / ".local" / "share" / "tavro" / "protect.key";
    }
    void env(const char* name, std::optional<fs::path> value) {
        // No value removes the variable, which is not the same as setting it to an empty string.
        env_.set(name, value ? std::optional<std::string>(value->string()) : std::nullopt);
    }

  private:
    // A member, so the old values come back when the fixture is destroyed, after TearDown.
    ScopedEnv env_;
};

TEST_F(ProtectAccount, KeyOfAnEarlierPlaceIsBroughtAlong) {
    // A key made where XDG_DATA_HOME pointed, as earlier builds did.
    const fs::path xdg = base_ / "xdg";
    ::setenv("TAVRO_PROTECT_KEY", (xdg / "tavro" / "protect.key").c_str(), 1);
    auto blob = protect_data(kSecret, {});
    ASSERT_TRUE(blob.ok());
    const std::string old_key = read_file(xdg / "tavro" / "protect.key");
    ::unsetenv("TAVRO_PROTECT_KEY");

    env("XDG_DATA_HOME", xdg);
    // Nothing is at the account's own path yet, so opening has to fetch the earlier key to
    // succeed.
    auto back = unprotect_data(blob.data, {});
    ASSERT_TRUE(back.ok()) << back.error->text;
    EXPECT_EQ(back.data, kSecret);
    EXPECT_EQ(read_file(account_key()), old_key);
    EXPECT_EQ(mode_of(account_key()), 0600u);
    // From now on the environment plays no part.
    env("XDG_DATA_HOME", std::nullopt);
    env("HOME", base_ / "elsewhere");
    // Works with the old variable gone, which shows that the key was brought over and not just
    // read in place.
    EXPECT_TRUE(unprotect_data(blob.data, {}).ok());
    EXPECT_EQ(protect_key_path(), account_key());
}

TEST_F(ProtectAccount, AnEarlierKeyOfAnotherAccountIsLeftAlone) {
    const fs::path xdg = base_ / "xdg";
    write_file(xdg / "tavro" / "protect.key", std::string(32, 'k'));
    if (::chown((xdg / "tavro" / "protect.key").c_str(), 12345, 12345) != 0)
        GTEST_SKIP() << "cannot give a file to another account here";
    env("XDG_DATA_HOME", xdg);
    auto made = protect_data(kSecret, {});
    ASSERT_TRUE(made.ok());
    // A key owned by another account is not adopted; a new one is made at the account's own path.
    EXPECT_NE(read_file(account_key()), std::string(32, 'k'));
}

TEST_F(Protect, InjectedFaults) {
    set_protect_fault(ProtectFault::ProtectFails);
    auto p = protect_data(kSecret, {});
    EXPECT_FALSE(p.ok());
    EXPECT_TRUE(p.error->text.starts_with("CryptProtectData: "));
    set_protect_fault(ProtectFault::None);
    // Made with no fault raised, so the two failures below come from the switch and not from the
    // blob.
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
