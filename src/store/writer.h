#pragma once
// The store writer: the only thread that changes the database.
#include <atomic>
#include <memory>

#include "common/channel.h"
#include "core/wake.h"
#include "store/commands.h"
#include "store/db.h"

namespace tavro {

struct WriterState {
    Receiver<StoreCmd> rx;
    std::shared_ptr<StoreDb> db;
    std::shared_ptr<std::atomic<bool>> failing;
    WakeSlot wake;
    std::shared_ptr<KvCache> kv_cache;
};

// Runs until Shutdown or until no sender is left.
void store_writer_loop(WriterState& state);

// Carries out one database command (not Flush or Shutdown) with the connection lock held.
sql::Status store_run_command(StoreDb& db, const StoreCmd& cmd);

}  // namespace tavro
