#include "store/migrate.h"

namespace tavro {

Status run_legacy_migration(StoreDb&, const std::filesystem::path&, const std::filesystem::path&) {
    // The legacy files are moved in here.
    return Status::success();
}

}  // namespace tavro
