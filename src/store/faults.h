#pragma once
// Fault injection for tests. CI runs as root, where permission tricks fail nothing, so
// the faults the store must survive are switched on here.
#include <mutex>

#include "store/db.h"

namespace tavro {

// The rename that sets an unreadable database aside fails (as with EACCES).
void set_fail_set_aside_rename(bool fail);

// Setting a database aside meets a file system without RENAME_NOREPLACE (EINVAL) that
// also refuses hard links (EPERM), as some network and FUSE file systems do.
void set_plain_rename_only(bool on);

// Every later statement on this connection fails to prepare with SQLite's own
// "not authorized" error, until switched off. Takes the connection lock.
void set_fail_statements(StoreDb& db, bool fail);

// Holds the connection lock: a writer that reaches its next command gets stuck there.
[[nodiscard]] inline std::unique_lock<std::mutex> stall_writer(StoreDb& db) {
    return std::unique_lock<std::mutex>(db.conn_mu);
}

}  // namespace tavro
