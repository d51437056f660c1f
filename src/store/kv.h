#pragma once
// Key/value storage on the store's kv table: blocking reads, cached queued writes.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/crypto.h"
#include "store/store.h"

namespace tavro {

// Flushes the writer (at most `timeout`), then reads the kv row under the connection
// lock. Nothing when absent, unreadable or on a database error.
std::optional<Bytes> kv_read(Store& store, std::string_view key,
                             std::chrono::milliseconds timeout = kFlushTimeout);

// Queues KvPut unless the cache already holds exactly this value for the key. A KvPut
// that fails takes its value out of the cache, so the next identical call queues it again.
void kv_cache_set(Store& store, std::string_view key, std::string_view value);

// The settings' view of the store: one shared handle, released with the object.
struct KvStorage {
    std::shared_ptr<Store> store;
};

// kv_read, and nothing when the value is not valid UTF-8.
std::optional<std::string> kv_storage_get_string(const KvStorage& s, std::string_view key);
void kv_storage_set_string(const KvStorage& s, std::string_view key, std::string_view value);
void kv_storage_remove(const KvStorage& s, std::string_view key);
void kv_storage_flush(const KvStorage& s);

}  // namespace tavro
