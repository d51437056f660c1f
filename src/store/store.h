#pragma once
// The record store of one data directory: one shared Store per directory and process,
// on the database file or, when the file cannot be used now, on an in-memory database.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "core/wake.h"
#include "store/commands.h"
#include "store/db.h"

namespace tavro {

class Store {
  public:
    Store(std::filesystem::path db_path, std::shared_ptr<StoreDb> db,
          std::shared_ptr<std::atomic<bool>> failing, WakeSlot wake, std::shared_ptr<KvCache> cache,
          std::optional<Sender<StoreCmd>> tx, std::optional<std::thread> writer, bool persistent,
          bool set_aside_notice);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    // Stops the writer (Shutdown, then join); the connection closes once both let go.
    ~Store();

    const std::filesystem::path db_path;
    const std::shared_ptr<StoreDb> db;
    // Raised while writes fail (and from the start in memory); the GUI shows a banner.
    const std::shared_ptr<std::atomic<bool>> failing;
    const WakeSlot wake;
    // True on the database file, false on the in-memory fallback. Never changes.
    const bool persistent;

    // The one-shot notice that an unreadable database was set aside: true once.
    bool take_set_aside_notice();

    // A kv row of `key` was found damaged: true the first time this run, when the caller
    // keeps its bytes and the key joins the notices below.
    bool note_damaged_kv(std::string_view key);
    // The keys found damaged since the last call, in the order found; cheap when none.
    std::vector<std::string> take_damaged_kv_notices();

    // Used by the key/value adapter (the writer holds a second handle).
    const std::shared_ptr<KvCache> kv_cache;

  private:
    friend void store_send(Store& store, StoreCmd cmd);
    friend std::size_t store_backlog(Store& store);
    std::mutex tx_mu_;
    std::optional<Sender<StoreCmd>> tx_;
    std::mutex writer_mu_;
    std::optional<std::thread> writer_;
    std::mutex notice_mu_;
    bool set_aside_notice_;
    std::set<std::string, std::less<>> damaged_seen_;  // under notice_mu_
    std::vector<std::string> damaged_pending_;         // under notice_mu_
    std::atomic<bool> damaged_any_{false};
};

// The directory's live Store, or a newly opened one. Never fails: every database problem
// ends in a usable Store on the file or in memory.
std::shared_ptr<Store> store_open(const std::filesystem::path& data_dir);

// Queues a command for the writer; dropped silently when no writer runs.
void store_send(Store& store, StoreCmd cmd);

// How many commands wait for the writer (0 when none runs): what a producer of many rows
// holds back on.
std::size_t store_backlog(Store& store);

// Removes the key from the write cache, then queues KvDelete.
void store_kv_delete(Store& store, std::string_view key);

inline constexpr std::chrono::milliseconds kFlushTimeout{15000};
// At exit: the writer keeps well over 10,000 chat rows a second, so whatever a frame may
// have queued is on disk by then, and the program never hangs on a stuck disk.
inline constexpr std::chrono::milliseconds kExitFlushTimeout{3000};

// Waits until every command queued before has been carried out, no writer runs, or
// `timeout` has passed.
void store_flush(Store& store, std::chrono::milliseconds timeout = kFlushTimeout);

}  // namespace tavro
