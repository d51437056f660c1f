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

// Runs until Shutdown or until no sender is left. Every command queued by the time the
// writer gets to it goes into one transaction (up to a bound); a run that fails is carried
// out again one command at a time, so each meets the outcome it would meet alone.
void store_writer_loop(WriterState& state);

// Carries out one database command (not Flush or Shutdown) with the connection lock held.
sql::Status store_run_command(StoreDb& db, const StoreCmd& cmd);

}  // namespace tavro
