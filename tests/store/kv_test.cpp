#include "store/kv.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "store/faults.h"
#include "store/store.h"

using namespace tavro;
using namespace tavro::test;

namespace {

class Kv : public StoreTest {
  public:
    // Rows the writer has changed on its connection since the store opened.
    int changes(Store& s) {
        store_flush(s);
        std::lock_guard lk(s.db->conn_mu);
        return sqlite3_total_changes(s.db->conn.get());
    }
    static std::string text(const std::optional<Bytes>& b) {
        return b ? std::string(b->begin(), b->end()) : "<none>";
    }
};

}  // namespace

TEST_F(Kv, OnlyChangedValuesAreQueued) {
    auto s = store_open(home());
    const int base = changes(*s);
    kv_cache_set(*s, "state", "A");
    kv_cache_set(*s, "state", "A");
    EXPECT_EQ(changes(*s) - base, 1);
    kv_cache_set(*s, "state", "B");
    kv_cache_set(*s, "state", "A");
    EXPECT_EQ(changes(*s) - base, 3);
    // Write, remove, write the same text: three commands.
    kv_storage_remove(KvStorage{s}, "state");
    kv_cache_set(*s, "state", "A");
    EXPECT_EQ(changes(*s) - base, 5);
    s.reset();

    // A new store starts with an empty cache: the first write is queued even when the
    // database already holds the text.
    auto again = store_open(home());
    const int b2 = changes(*again);
    kv_cache_set(*again, "state", "A");
    EXPECT_EQ(changes(*again) - b2, 1);
}

TEST_F(Kv, ReadsSeeEarlierWritesAndRefuseInvalidText) {
    KvStorage kv{store_open(home())};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kv_storage_get_string(kv, "never"));
    kv_storage_set_string(kv, "state", "settings text");
    EXPECT_EQ(kv_storage_get_string(kv, "state").value_or("<none>"), "settings text");
    kv_cache_set(*kv.store, "bin", "\xff\xfe");
    EXPECT_FALSE(kv_storage_get_string(kv, "bin"));
    EXPECT_EQ(text(kv_read(*kv.store, "bin")), "\xff\xfe");
    kv_storage_remove(kv, "state");
    EXPECT_FALSE(kv_storage_get_string(kv, "state"));
    kv_storage_flush(kv);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Kv, FailedPutIsWrittenAgainNextTime) {
    auto s = store_open(home());
    testing::internal::CaptureStderr();
    set_fail_statements(*s->db, true);
    kv_cache_set(*s, "window", "geometry");
    store_flush(*s);
    set_fail_statements(*s->db, false);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s->failing->load());
    EXPECT_EQ(text(kv_read(*s, "window")), "<none>");
    // The same value again is queued, not taken for already written.
    kv_cache_set(*s, "window", "geometry");
    EXPECT_EQ(text(kv_read(*s, "window")), "geometry");
    EXPECT_FALSE(s->failing->load());
}

TEST_F(Kv, OneCachePerDirectory) {
    auto a = store_open(home());
    auto b = store_open(home());
    const int base = changes(*a);
    kv_cache_set(*a, "state", "same");
    kv_cache_set(*b, "state", "same");
    EXPECT_EQ(changes(*a) - base, 1);
}
