/*
 * Reads and writes the kv table from the caller's side. A write updates the shared cache and
 * queues a command, while a read first flushes the writer, so that it sees values queued earlier,
 * and then queries the connection directly. A read that meets damage also reports it by waking the
 * UI.
 */
#include "store/kv.h"

#include "common/text.h"
#include "store/rows.h"

namespace tavro {

std::optional<Bytes> kv_read(Store& store, std::string_view key,
                             std::chrono::milliseconds timeout) {
    // Done before taking the lock: the writer needs conn_mu for its own statements and could not
    // get through its queue while it is held here.
    store_flush(store, timeout);
    KvRead read;
    bool newly = false;
    {
        std::lock_guard lk(store.db->conn_mu);
        read = store_kv_read(store.db->conn, store.db->key, key);
        (void)stop_writes_if_damaged(*store.db, newly);
    }
    // The file was found damaged by this read: show the banner now, not at the next write.
    if (newly && !store.failing->exchange(true)) wake_ui(store.wake);
    if (read.damaged && store.note_damaged_kv(key)) {
        // Queued before anything that replaces the row; the user is told at the next frame.
        store_send(store, store_cmd::KeepDamagedKv{read.id, std::move(*read.damaged)});
        wake_ui(store.wake);
    }
    return std::move(read.value);
}

void kv_cache_set(Store& store, std::string_view key, std::string_view value) {
    {
        std::lock_guard lk(store.kv_cache->mu);
        auto it = store.kv_cache->map.find(std::string(key));
        // Saving "a" twice in a row queues one KvPut.
        if (it != store.kv_cache->map.end() && it->second == value) return;
        store.kv_cache->map.insert_or_assign(std::string(key), std::string(value));
    }
    store_send(store, store_cmd::KvPut{std::string(key), std::string(value)});
}

std::optional<std::string> kv_storage_get_string(const KvStorage& s, std::string_view key) {
    auto bytes = kv_read(*s.store, key);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

void kv_storage_set_string(const KvStorage& s, std::string_view key, std::string_view value) {
    kv_cache_set(*s.store, key, value);
}

void kv_storage_remove(const KvStorage& s, std::string_view key) {
    store_kv_delete(*s.store, key);
}

void kv_storage_flush(const KvStorage& s) {
    store_flush(*s.store);
}

}  // namespace tavro
