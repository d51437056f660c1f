/*
 * Turns logical names and plaintext values into the keyed ids and sealed blobs of the kv, recent
 * and chat tables, and back. A write hashes the name, builds associated data from table and id,
 * and seals the value under it; a read rebuilds the same associated data before opening, so a blob
 * moved to another row or table does not open. What follows a blob that fails to open differs: the
 * kv read hands its bytes back so they can be kept, while the chat and recent loaders log it and
 * go on.
 */
#include "store/rows.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include "core/fatal.h"
#include "store/log.h"

namespace tavro {

namespace {
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// seal_row sizes its output with these two constants and open_row subtracts kSealOverhead; if the
// sums differed, the buffer for the opened text would have the wrong length.
static_assert(kNonce + kTag == kSealOverhead);
}  // namespace

std::string peer_row_name(std::uint32_t peer) {
    // Five characters of prefix, at most ten digits and the terminator take 16 bytes, so nothing
    // is cut off. Peer 42 gives "peer:000000042". The text is hashed into the row id, so another
    // format would no longer find the rows already stored.
    char buf[24];
    std::snprintf(buf, sizeof buf, "peer:%09u", static_cast<unsigned>(peer));
    return buf;
}

RowId row_id(const DataKey& key, std::span<const std::uint8_t> name) {
    // The same key and name give the same id, which lets a row be found by name while the table
    // holds just the hash. Values are sealed under the other key, enc_key.
    return hmac_sha256(key.idx_key, name);
}

Bytes row_aad(std::string_view table, std::span<const std::uint8_t> id) {
    Bytes aad(table.begin(), table.end());
    // The table names hold no NUL, so the first zero byte marks where the id starts and two
    // different pairs cannot give the same bytes.
    aad.push_back(0);
    aad.insert(aad.end(), id.begin(), id.end());
    return aad;
}

Bytes seal_row(const DataKey& key, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> plaintext) {
    crypto_init();
    // The library's limit already leaves room for the tag; taking off the nonce as well keeps the
    // size sum below from wrapping.
    if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX - kNonce)
        fatal_stop("aead encrypt");
    // Ten bytes of plaintext give 24 + 10 + 16 = 50; an empty one gives 40, the shortest blob
    // open_row accepts.
    Bytes out(kNonce + plaintext.size() + kTag);
    // The nonce must not repeat under one key, or both secrecy and authentication are lost, so
    // there is no fallback when random bytes cannot be had.
    if (!os_random({out.data(), kNonce})) fatal_stop("os rng");
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonce, &clen, plaintext.data(),
                                               plaintext.size(), aad.data(), aad.size(), nullptr,
                                               out.data(), key.enc_key.data());
    return out;
}

std::optional<Bytes> open_row(const DataKey& key, std::span<const std::uint8_t> aad,
                              std::span<const std::uint8_t> stored) {
    // Must come before the subtraction below, which would wrap. A blob of exactly 40 bytes can
    // open to an empty value, which is not the same as nullopt.
    if (stored.size() < kSealOverhead) return std::nullopt;
    crypto_init();
    Bytes out(stored.size() - kSealOverhead);
    unsigned long long mlen = 0;
    // The tag covers the ciphertext and the associated data. A wrong key, a changed byte and a
    // blob from another row all end in the same nullopt.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            out.data(), &mlen, nullptr, stored.data() + kNonce, stored.size() - kNonce, aad.data(),
            aad.size(), stored.data(), key.enc_key.data()) != 0)
        return std::nullopt;
    return out;
}

KvRead store_kv_read(const sql::Conn& conn, const DataKey& key, std::string_view name) {
    KvRead out;
    out.id = row_id(key, name);
    // A read that fails is not an absent value: say so (a damaged file is also remembered
    // by the connection, and the store stops writing to it).
    auto failed = [&](const sql::Status& s) {
        store_log("kv read failed: " + s.error().text);
        // The id is already filled in, so the caller has it even after a failed read.
        return std::move(out);
    };
    auto [stmt, st] = sql::Stmt::prepare(conn, "SELECT v FROM kv WHERE k=?1");
    if (!st) return failed(st);
    if (auto b = stmt.bind_blob(1, out.id); !b) return failed(b);
    auto [step, ss] = stmt.step();
    if (!ss) return failed(ss);
    if (step != sql::Step::Row) return out;
    // One flipped bit in the record header turns a blob into a text: a row that is there
    // but not a blob is as damaged as one whose tag does not verify.
    Bytes stored = stmt.column_bytes(0);
    if (stmt.column_type(0) == SQLITE_BLOB)
        out.value = open_row(key, row_aad(kTableKv, out.id), stored);
    // An empty plaintext is still a value and does not land here.
    if (!out.value) {
        store_log("kv row failed authentication (skipped)");
        out.damaged = std::move(stored);
    }
    return out;
}

std::optional<Bytes> store_kv_get(const sql::Conn& conn, const DataKey& key,
                                  std::string_view name) {
    // The damaged bytes are dropped here; a caller that wants to keep them before replacing the
    // row needs store_kv_read.
    return store_kv_read(conn, key, name).value;
}

sql::Status store_keep_damaged_kv(sql::Conn& conn, const RowId& id,
                                  std::span<const std::uint8_t> stored, std::int64_t unix_secs) {
    if (auto s = conn.exec(
            "CREATE TABLE IF NOT EXISTS kv_damaged(id INTEGER PRIMARY KEY, k BLOB, v BLOB, "
            "found INTEGER, UNIQUE(k, v))");
        !s)
        return s;
    {
        // A pair already kept is ignored, so its first found time stays. An empty value must be
        // bound as a blob for this: NULLs count as distinct under UNIQUE.
        auto [stmt, st] = sql::Stmt::prepare(
            conn, "INSERT OR IGNORE INTO kv_damaged(k,v,found) VALUES(?1,?2,?3)");
        if (!st) return st;
        if (auto b = stmt.bind_blob(1, id); !b) return b;
        if (auto b = stmt.bind_blob(2, stored); !b) return b;
        if (auto b = stmt.bind_int64(3, unix_secs); !b) return b;
        if (auto r = stmt.run(); !r) return r;
    }
    // OFFSET 64 skips the 64 newest rows and yields the next older id. With ids 1 to 66 that is 2,
    // so rows 1 and 2 go; with 64 rows or fewer there is none, and COALESCE gives 0, which matches
    // no row.
    auto [stmt, st] = sql::Stmt::prepare(
        conn,
        "DELETE FROM kv_damaged WHERE id <= COALESCE((SELECT id FROM kv_damaged ORDER BY id DESC "
        "LIMIT 1 OFFSET ?1), 0)");
    if (!st) return st;
    if (auto b = stmt.bind_int64(1, kKeptDamagedRows); !b) return b;
    return stmt.run();
}

sql::Status store_kv_put(const sql::Conn& conn, const DataKey& key, std::string_view name,
                         std::span<const std::uint8_t> value) {
    const RowId id = row_id(key, name);
    // The id is part of the associated data, so it has to be computed before sealing. A new nonce
    // makes two puts of the same value store different bytes.
    const Bytes sealed = seal_row(key, row_aad(kTableKv, id), value);
    auto [stmt, st] = sql::Stmt::prepare(conn, "INSERT OR REPLACE INTO kv(k,v) VALUES(?1,?2)");
    if (!st) return st;
    if (auto b = stmt.bind_blob(1, id); !b) return b;
    if (auto b = stmt.bind_blob(2, sealed); !b) return b;
    return stmt.run();
}

std::vector<ChatRec> store_load_chat(const sql::Conn& conn, const DataKey& key, std::uint32_t peer,
                                     std::size_t limit) {
    std::vector<ChatRec> out;
    const RowId id = row_id(key, peer_row_name(peer));
    // Descending order makes LIMIT cut off the oldest rows; the reverse at the end restores
    // reading order. The limit counts rows read, so with a limit of 50 and two skipped rows 48
    // come back.
    auto [stmt, ps] =
        sql::Stmt::prepare(conn, "SELECT v FROM chat WHERE peer=?1 ORDER BY id DESC LIMIT ?2");
    if (!ps || !stmt.bind_blob(1, id) || !stmt.bind_int64(2, static_cast<std::int64_t>(limit)))
        return out;
    const Bytes aad = row_aad(kTableChat, id);
    for (;;) {
        auto [step, ss] = stmt.step();
        if (!ss || step != sql::Step::Row) break;
        std::optional<ChatRec> rec;
        if (stmt.column_type(0) == SQLITE_BLOB) {
            if (auto plain = open_row(key, aad, stmt.column_bytes(0))) {
                auto parsed = chat_rec_from_json(
                    std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
                if (parsed) rec = std::move(*parsed);
                // Clears the decrypted text before its memory is freed, whether or not it parsed;
                // the record has been moved out by then.
                wipe(*plain);
            }
        }
        if (!rec) {
            store_log("chat row failed authentication (skipped)");
            continue;
        }
        out.push_back(std::move(*rec));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<RecentRec> store_load_recents(const sql::Conn& conn, const DataKey& key) {
    std::vector<RecentRec> out;
    auto [stmt, st] = sql::Stmt::prepare(conn, "SELECT peer, v FROM recent ORDER BY id");
    if (!st) {
        store_log("recent read failed: " + st.error().text);
        return out;
    }
    for (;;) {
        auto [step, ss] = stmt.step();
        // An error ends the loop, and the records read before it are still returned.
        if (!ss) store_log("recent read failed: " + ss.error().text);
        if (!ss || step != sql::Step::Row) break;
        if (stmt.column_type(0) != SQLITE_BLOB || stmt.column_type(1) != SQLITE_BLOB) continue;
        const Bytes peer = stmt.column_bytes(0);
        const Bytes stored = stmt.column_bytes(1);
        auto plain = open_row(key, row_aad(kTableRecent, peer), stored);
        std::optional<RecentRec> rec;
        if (plain) {
            auto parsed = recent_rec_from_json(
                std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
            if (parsed) {
                const RowId own = row_id(key, peer_row_name(parsed->id));
                // The tag ties the value to the peer column, and this ties the column to the id
                // inside the record: a record with id 7 must sit under the hash of
                // "peer:000000007".
                if (ct_equal(own, peer)) rec = std::move(*parsed);
            }
        }
        if (!rec) {
            store_log("recent row failed authentication (skipped)");
            continue;
        }
        out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace tavro
