// tavro-store-cli: reads and writes a data directory's record store the way the program
// does (same opening, recovery, writer and sealing), for tests and diagnostics.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/kv.h"
#include "store/rows.h"
#include "store/store.h"

using namespace tavro;

namespace {

// Runs one command against the record store of a directory and turns the outcome into an exit
// status: 0 for success, 1 when a value is absent or an operation fails, 2 for bad usage. Commands
// that change data hand the change to the store, then flush it and check the store's state before
// reporting success. The listing commands also flush first, then read the database under its
// connection lock and print tab-separated lines.
constexpr const char* kUsage =
    "usage: tavro-store-cli --home DIR COMMAND\n"
    "  put KEY VALUE                 write a kv value\n"
    "  get KEY                       print a kv value (exit 1 when absent)\n"
    "  del KEY                       delete a kv value\n"
    "  recents                       list the recent connections: ID SEEN NAME\n"
    "  recents set ID SEEN NAME ...  replace the list (triples, in order)\n"
    "  recents clear                 delete every recent connection\n"
    "  chat PEER                     list a peer's chat: TS OUT FROM TEXT\n"
    "  chat PEER add FROM TEXT       store a sent message\n"
    "  chat clear                    delete the whole chat history\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

template <class T>
bool parse_uint(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The number must fill the whole string: "12x" parses as 12 but stops before the x, so it is
    // refused. A value too large for T fails through r.ec, and a minus sign is not accepted for
    // unsigned types.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Waits for the writer and reports whether the last write reached the file.
int finish_write(Store& s) {
    // The flush has to come before the checks below, since a write still waiting in the queue
    // could not yet have shown up as failed.
    store_flush(s);
    if (!s.persistent) {
        std::fputs("tavro-store-cli: store is running in memory; nothing was saved\n", stderr);
        return 1;
    }
    if (s.failing->load()) {
        std::fputs("tavro-store-cli: write failed\n", stderr);
        return 1;
    }
    return 0;
}

std::string mid_now() {
    const auto ns = std::chrono::system_clock::now().time_since_epoch().count();
    // Sixteen hex digits and the terminating zero. Padding to a fixed width makes text order agree
    // with numeric order, so later clock readings sort after earlier ones.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(ns));
    return buf;
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

int list_chat(Store& s, std::uint32_t peer) {
    StoreDb& db = *s.db;
    // Chat rows are found by an id derived from the key and the peer's row name, not by the peer
    // number itself. The same id goes into the additional data that open_row gets for each row.
    const RowId id = row_id(db.key, peer_row_name(peer));
    const Bytes aad = row_aad(kTableChat, id);
    // Held until the listing ends, because every step of the statement uses the shared connection.
    std::lock_guard lk(db.conn_mu);
    auto [stmt, st] = sql::Stmt::prepare(db.conn, "SELECT v FROM chat WHERE peer=?1 ORDER BY id");
    if (!st || !stmt.bind_blob(1, id)) return 1;
    for (;;) {
        auto [step, ss] = stmt.step();
        // A failed step ends the listing with status 1, though rows before it may already be
        // printed; running out of rows ends it normally.
        if (!ss) return 1;
        if (step != sql::Step::Row) break;
        // A row that is not a blob, cannot be opened or does not parse is passed over, so one bad
        // row does not hide the rest. The exit status stays 0 and the output can have fewer lines
        // than the table has rows.
        if (stmt.column_type(0) != SQLITE_BLOB) continue;
        auto plain = open_row(db.key, aad, stmt.column_bytes(0));
        if (!plain) continue;
        auto rec = chat_rec_from_json(
            std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
        if (!rec) continue;
        std::printf("%llu\t%d\t%s\t%s\n", static_cast<unsigned long long>(rec->ts),
                    rec->out ? 1 : 0, rec->from.c_str(), rec->text.c_str());
    }
    return 0;
}

// The list must hold at least one word, which main ensures. Commands match on their exact word
// count, so a missing or extra word falls through to the usage text.
int run(Store& s, const std::vector<std::string_view>& a) {
    const std::string_view cmd = a[0];
    if (cmd == "put" && a.size() == 3) {
        kv_cache_set(s, a[1], a[2]);
        return finish_write(s);
    }
    if (cmd == "get" && a.size() == 2) {
        auto v = kv_read(s, a[1]);
        if (!v) return 1;
        // Written by length rather than as a C string, so a value with zero bytes inside comes out
        // whole.
        std::fwrite(v->data(), 1, v->size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    if (cmd == "del" && a.size() == 2) {
        store_kv_delete(s, a[1]);
        return finish_write(s);
    }
    if (cmd == "recents" && a.size() == 1) {
        store_flush(s);
        std::lock_guard lk(s.db->conn_mu);
        for (const RecentRec& r : store_load_recents(s.db->conn, s.db->key))
            std::printf("%u\t%llu\t%s\n", r.id, static_cast<unsigned long long>(r.seen),
                        r.name.c_str());
        return 0;
    }
    if (cmd == "recents" && a.size() == 2 && a[1] == "clear") {
        store_send(s, store_cmd::ClearRecents{});
        return finish_write(s);
    }
    // Words after "set" must form triples: two entries make 8 words, and (8 - 2) % 3 is 0. No
    // triples at all is also accepted and sends an empty list.
    if (cmd == "recents" && a.size() >= 2 && a[1] == "set" && (a.size() - 2) % 3 == 0) {
        store_cmd::ReplaceRecents r;
        for (std::size_t i = 2; i < a.size(); i += 3) {
            RecentRec rec;
            // Nothing is sent until every triple has parsed, so a bad number leaves the stored
            // list as it was.
            if (!parse_uint(a[i], rec.id) || !parse_uint(a[i + 1], rec.seen)) return usage();
            rec.name = std::string(a[i + 2]);
            r.recents.push_back(std::move(rec));
        }
        store_send(s, std::move(r));
        return finish_write(s);
    }
    if (cmd == "chat" && a.size() == 2 && a[1] == "clear") {
        store_send(s, store_cmd::ClearChat{});
        return finish_write(s);
    }
    std::uint32_t peer = 0;
    if (cmd == "chat" && a.size() >= 2 && parse_uint(a[1], peer)) {
        if (a.size() == 2) {
            store_flush(s);
            return list_chat(s, peer);
        }
        if (a.size() == 5 && a[2] == "add") {
            store_send(
                s, store_cmd::AppendChat{
                       peer, {mid_now(), true, std::string(a[4]), now_ms(), std::string(a[3])}});
            return finish_write(s);
        }
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    // Requiring four entries guarantees run a command word. An unknown command is noticed only
    // later, when the store is already open.
    if (argc < 4 || std::strcmp(argv[1], "--home") != 0 || !*argv[2]) return usage();
    std::vector<std::string_view> args(argv + 3, argv + argc);
    auto store = store_open(argv[2]);
    return run(*store, args);
}
