#pragma once
// Moves the state of the legacy plain files of a data directory into a newly opened
// file-backed store.
#include <filesystem>

#include "common/result.h"
#include "store/db.h"

namespace tavro {

// Runs inside store_open, under the store registry lock, after the writer has started
// and before the Store is handed out. Writes through `db` (taking its connection lock)
// and verifies through a second connection on `db_path`. Its outcome is only logged;
// the caller does not look at the result.
Status run_legacy_migration(StoreDb& db, const std::filesystem::path& db_path,
                            const std::filesystem::path& data_dir);

}  // namespace tavro
