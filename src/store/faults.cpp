/*
 * Makes statements fail on demand through an SQLite authorizer callback that denies every action;
 * a null callback removes it.
 */
#include "store/faults.h"

namespace tavro {

namespace {
int deny_all(void*, int, const char*, const char*, const char*, const char*) {
    return SQLITE_DENY;
}
}  // namespace

void set_fail_statements(StoreDb& db, bool fail) {
    std::lock_guard lk(db.conn_mu);
    sqlite3_set_authorizer(db.conn.get(), fail ? deny_all : nullptr, nullptr);
}

}  // namespace tavro
