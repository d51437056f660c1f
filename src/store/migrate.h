#pragma once
// Moves the state of the legacy plain files of a data directory into a newly opened
// file-backed store.
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "store/db.h"

namespace tavro {

// The legacy settings file, in the subdirectory "data" of the data directory.
inline constexpr std::string_view kLegacySettingsName = "app.txt";

// Runs inside store_open, under the store registry lock, after the writer has started
// and before the Store is handed out. Writes through `db` (taking its connection lock)
// and verifies through a second connection on `db_path`. Its outcome is only logged;
// the caller does not look at the result.
Status run_legacy_migration(StoreDb& db, const std::filesystem::path& db_path,
                            const std::filesystem::path& data_dir);

// Logs the file as unreadable and moves it to its name plus ".bad" (replacing an older
// one); a failed move leaves it in place to be read again at the next start.
void set_aside_legacy_file(const std::filesystem::path& file);

}  // namespace tavro
